# Warnings are errors in every target we own; third-party headers come in as system includes.
function(kestrovan_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Wformat=2
    # GCC 12 reports overlapping copies inside libstdc++'s own string concatenation at -O2 and
    # above (GCC bug 105329), in code that copies nothing onto itself; GCC 13 no longer does.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()
