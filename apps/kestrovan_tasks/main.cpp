#include <cstdio>

// The desktop window and the command-line mode come in later; until then the program says so.
int main() {
    std::fputs("kestrovan_tasks: the desktop window is not built yet; see README.md for what works today\n", stderr);
    return 1;
}
