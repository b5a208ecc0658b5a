// Finding tasks by display id as people type them: ASCII letters in either case, every other
// byte exact. One statement under the store lock; it writes nothing.
//
// The only index on display ids is the binary one of the UNIQUE column, so the search never
// folds case in SQL alone (that would scan every task). Every case variant of a text lies
// between its upper-case and its lower-case form in byte order, because each upper-case
// ASCII letter sorts below every lower-case one. The first letters of the text are spelt out
// in both cases and the rest is covered by that range, which keeps the probe count bounded
// (2^kSpeltLetters at most) and each probe a short index range.

#include "base/json.h"
#include "base/text.h"
#include "core/db.h"

namespace core {
namespace {

constexpr std::size_t kSpeltLetters = 8;

constexpr std::string_view kMatchesSql =
    "SELECT t.id, t.display_id, p.id IS NOT NULL FROM json_each(?1) AS r "
    "CROSS JOIN todos AS t LEFT JOIN projects AS p ON p.id = t.project_id "
    "WHERE t.display_id BETWEEN json_extract(r.value, '$[0]') AND json_extract(r.value, '$[1]') "
    "AND t.display_id = ?2 COLLATE NOCASE ORDER BY t.id";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// [[low, high], ...]: one range per spelling of the first letters, disjoint since each pins a
// different prefix.
Json probe_ranges(std::string_view text) {
    std::string low(text);
    std::string high(text);
    std::vector<std::size_t> spelt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_ascii_letter(text[i])) continue;
        if (spelt.size() < kSpeltLetters) spelt.push_back(i);
        low[i] = upper(text[i]);
        high[i] = lower(text[i]);
    }
    Json ranges = Json::array();
    for (std::size_t mask = 0; mask < (std::size_t{1} << spelt.size()); ++mask) {
        std::string from = low;
        std::string to = high;
        for (std::size_t bit = 0; bit < spelt.size(); ++bit) {
            const std::size_t at = spelt[bit];
            const char c = (mask >> bit) & 1 ? lower(text[at]) : upper(text[at]);
            from[at] = c;
            to[at] = c;
        }
        ranges.push_back(Json::array({std::move(from), std::move(to)}));
    }
    return ranges;
}

}  // namespace

Result<std::vector<DisplayIdMatch>> ReadStore::todos_by_display_id(std::string_view display_id) {
    // Not valid UTF-8 cannot travel as JSON text, and no display id the store writes is such.
    if (!text::is_valid_utf8(display_id)) return std::vector<DisplayIdMatch>{};
    const std::string ranges = dump_compact(probe_ranges(display_id));
    auto lock = db().read_conn();
    auto rows = TRY(sql::query_all(
        lock.conn(), kMatchesSql,
        [](const sql::Row& row) { return std::pair{DisplayIdMatch{row.int64(0), row.boolean(2)}, row.text(1)}; },
        ranges, display_id));
    // SQLite's NOCASE stops comparing at a NUL byte; the final word is the byte rule's.
    std::vector<DisplayIdMatch> matches;
    for (auto& [match, text] : rows) {
        if (text::ascii_iequals(text, display_id)) matches.push_back(match);
    }
    return matches;
}

}  // namespace core
