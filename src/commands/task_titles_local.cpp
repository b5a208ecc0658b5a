/*
 * Turns free text into a one-line task title and checks the name of the titler setting. Text is
 * split into views of the caller's bytes, one line is chosen and stripped of Markdown decoration
 * in a fixed order, and only then is it copied, filtered and shortened. The fallback feeds the
 * same cleaner one description line at a time, so a line that cleans to nothing makes it try the
 * next one, which the cleaner by itself does not do.
 */
#include "commands/task_titles_local.h"

#include <cstddef>
#include <string>
#include <vector>

#include "base/text.h"

namespace commands::task_titles {

namespace {

// The limit counts bytes while the cut counts code points. In plain ASCII a title of 80 bytes
// stays whole, and one of 81 becomes 77 characters plus three dots, 80 again.
constexpr std::size_t kMaxTitleBytes = 80;
constexpr std::size_t kCutTitleChars = 77;

// Lines split at line feeds, a carriage return that ends a line dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        // After a final line feed this equals the text's size, which substr accepts, so "a\n"
        // gives "a" and an empty line. Empty text gives one empty line.
        start = end + 1;
    }
    return lines;
}

std::string_view strip_leading_chars(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view strip_both_ends(std::string_view text, std::string_view chars) {
    text = strip_leading_chars(text, chars);
    const std::size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view strip_repeated_prefix(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// Walks forward by code point, since white space can be several bytes long in UTF-8. `kept` is the
// end of the last code point that is not white space: 2 for "ab  ", 0 for blank text.
std::string_view trim_end(std::string_view text) {
    std::size_t pos = 0;
    std::size_t kept = 0;
    while (pos < text.size()) {
        const char32_t c = base::text::next_code_point(text, pos);
        if (!base::text::is_white_space(c)) kept = pos;
    }
    return text.substr(0, kept);
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Stops on a code point boundary, so a multi-byte character is not split.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) base::text::next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

// The whole line must be the image: "![a](b.png)" counts, "see ![a](b.png)" does not.
bool is_image_reference(std::string_view line) {
    const bool markdown =
        line.size() >= 2 && line.starts_with("![") && line.find("](") != std::string_view::npos && line.ends_with(")");
    const bool html = line.size() >= 5 && line.starts_with("<img ") && line.ends_with(">");
    return markdown || html;
}

}  // namespace

CommandResult<std::string> normalized_task_titler(std::string_view setting) {
    std::string normalized = base::text::to_lower(base::text::trim(setting));
    if (normalized == kLocalFallbackTitler || normalized == kCodexSparkTitler) return normalized;
    return std::unexpected("unknown task titler: " + normalized);
}

std::optional<std::string> clean_generated_task_title(std::string_view raw) {
    // Generator output is decoded leniently before it gets here; descriptions are valid text.
    const std::string valid = base::text::is_valid_utf8(raw) ? std::string(raw) : base::text::lossy_utf8(raw);

    // Points into `valid`, which must stay alive and unchanged until the title is copied out
    // below.
    std::optional<std::string_view> chosen;
    for (std::string_view line : split_lines(valid)) {
        if (!base::text::trim(line).empty()) {
            chosen = line;
            break;
        }
    }
    if (!chosen) return std::nullopt;

    std::string_view text = base::text::trim(*chosen);
    text = strip_leading_chars(text, "#");
    text = strip_leading_chars(text, "-*");
    // A bullet usually leaves a space before the check box, which would hide the box from the
    // prefix tests. So `- [x] "Fix login"` becomes `[x] "Fix login"` here, then `"Fix login"`,
    // then `Fix login`.
    text = base::text::trim(text);
    text = strip_repeated_prefix(text, "[ ]");
    text = strip_repeated_prefix(text, "[x]");
    text = strip_repeated_prefix(text, "[X]");
    text = base::text::trim(text);
    text = base::text::trim(strip_both_ends(text, "\"'`"));
    if (text.empty()) return std::nullopt;

    std::string title;
    title.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes of non-ASCII characters are negative and would be dropped as
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) continue;
        title.push_back(c);
    }
    if (title.size() > kMaxTitleBytes) title = std::string(trim_end(first_chars(title, kCutTitleChars))) + "...";
    // A line made only of control characters can pass the earlier empty test and end up empty
    // here.
    if (title.empty()) return std::nullopt;
    return title;
}

std::string local_fallback_task_title(std::string_view description) {
    for (std::string_view line : split_lines(description)) {
        auto cleaned = clean_generated_task_title(line);
        if (!cleaned) continue;
        const std::string_view trimmed = base::text::trim(*cleaned);
        // The test sees the cleaned line, so an image behind a bullet, "- ![a](b.png)", is skipped
        // too.
        if (trimmed.empty() || is_image_reference(trimmed)) continue;
        return *cleaned;
    }
    return std::string(kUntitled);
}

}  // namespace commands::task_titles
