/*
 * Runs the input checks of core::validation over tables of good and bad text. Most of the
 * functions return a cleaned label or an invalid-input error, so one table with a common call
 * signature covers them. Deadlines and tags have their own tests because their inputs and results
 * have other shapes. The expected error texts matter as well: they show how far an input was
 * cleaned before it was refused.
 */
#include "core/store/validation.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/store/models.h"

namespace {

namespace v = core::validation;

struct LabelCase {
    const char* function;
    // One signature for the whole table: the validators fit it directly, and required_text fits
    // through a lambda that supplies its first argument.
    std::function<base::Result<std::string>(std::string_view)> call;
    const char* input;
    const char* want;   // the label, or the whole error message
    bool ok;
};

TEST(Validation, LabelsAndTheirRefusals) {
    // The field name passed here is the first word of the message "title is required".
    const auto required = [](std::string_view t) { return v::required_text("title", t); };
    // The functions clean differently. Priorities drop spaces, hyphens and underscores, so "u_r-g
    // e n t" is Urgent, but a tab stays and is refused. Task titlers are only trimmed and
    // lowercased, so "local fallback" does not match the hyphenated label. A refused project
    // status is quoted exactly as typed, spaces included. U+3000, the ideographic space, counts as
    // blank in a title, and "é" is no letter for a prefix.
    const LabelCase cases[] = {
        {"required_text", required, "  Fix it \n", "Fix it", true},
        {"required_text", required, " \t ", "title is required", false},
        {"required_text", required, "\u3000", "title is required", false},
        {"theme_label", v::theme_label, " DARK ", "dark", true},
        {"theme_label", v::theme_label, "System", "system", true},
        {"theme_label", v::theme_label, "Sepia", "unknown theme: sepia", false},
        {"task_titler_label", v::task_titler_label, " Local-Fallback", "local-fallback", true},
        {"task_titler_label", v::task_titler_label, "local fallback", "unknown task titler: local fallback", false},
        {"markdown_editor_mode_label", v::markdown_editor_mode_label, "RAW", "raw", true},
        {"markdown_editor_mode_label", v::markdown_editor_mode_label, " Plain ",
         "unknown markdown editor mode: plain", false},
        {"task_description_mode_label", v::task_description_mode_label, "Ancestry", "ancestry", true},
        {"task_description_mode_label", v::task_description_mode_label, "all",
         "unknown task description mode: all", false},
        {"agent_provider_label", v::agent_provider_label, "CODEX", "Codex", true},
        {"agent_provider_label", v::agent_provider_label, " claude ", "Claude", true},
        {"agent_provider_label", v::agent_provider_label, " OMP ", "unknown agent provider: omp", false},
        {"priority_label", v::priority_label, " High ", "High", true},
        {"priority_label", v::priority_label, "u_r-g e n t", "Urgent", true},
        {"priority_label", v::priority_label, "NONE", "None", true},
        {"priority_label", v::priority_label, "very-high", "unknown todo priority: veryhigh", false},
        {"priority_label", v::priority_label, "\tlow", "unknown todo priority: \tlow", false},
        {"project_status_label", v::project_status_label, " DONE ", "Done", true},
        {"project_status_label", v::project_status_label, "archived", "Archived", true},
        {"project_status_label", v::project_status_label, " closed ", "invalid project status:  closed ", false},
        {"display_id_prefix", v::display_id_prefix, " ab1 ", "AB1", true},
        {"display_id_prefix", v::display_id_prefix, "A-B", "display id prefix must use only letters and numbers",
         false},
        {"display_id_prefix", v::display_id_prefix, "é", "display id prefix must use only letters and numbers",
         false},
        {"display_id_prefix", v::display_id_prefix, "   ", "display id prefix is required", false},
    };
    for (const auto& c : cases) {
        const auto got = c.call(c.input);
        if (c.ok) {
            ASSERT_TRUE(got) << c.function << "('" << c.input << "'): " << got.error().message();
            EXPECT_EQ(*got, c.want) << c.function << "('" << c.input << "')";
        } else {
            ASSERT_FALSE(got) << c.function << "('" << c.input << "') gave " << *got;
            // Compares whole errors, so the kind must be invalid input and not just the message
            // right.
            EXPECT_EQ(got.error(), base::AppError::invalid_input(c.want)) << c.function << "('" << c.input << "')";
        }
    }
}

TEST(Validation, EveryStoredVocabularyWordIsAccepted) {
    // A refused label becomes "?", which turns a rejection into a readable mismatch instead of an
    // access to a missing value.
    for (const auto label : core::kPriorityLabels) EXPECT_EQ(v::priority_label(label).value_or("?"), label);
    for (const auto label : core::kProjectStatusLabels)
        EXPECT_EQ(v::project_status_label(label).value_or("?"), label);
}

TEST(Validation, Deadlines) {
    struct Case {
        std::optional<std::string_view> input;
        std::optional<std::string> want;
        bool ok;
    };
    // Blank text means no deadline and is accepted. A valid time is trimmed but otherwise kept as
    // written: +01:00 is not converted to UTC and the fraction .5 stays. RFC 3339 requires a time
    // and an offset, so a bare date or a time without an offset is refused.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {"  ", std::nullopt, true},
        {" 2025-01-31T09:00:00+01:00 ", "2025-01-31T09:00:00+01:00", true},
        {"2025-01-31T09:00:00.5Z", "2025-01-31T09:00:00.5Z", true},
        {"2025-01-31", std::nullopt, false},
        {"2025-01-31T09:00:00", std::nullopt, false},
        {"tomorrow", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto got = v::normalize_deadline(c.input);
        // Gives a missing input a printable form for the failure messages.
        const std::string shown(c.input.value_or("<none>"));
        if (c.ok) {
            ASSERT_TRUE(got) << shown;
            EXPECT_EQ(*got, c.want) << shown;
        } else {
            ASSERT_FALSE(got) << shown;
            EXPECT_EQ(got.error(), base::AppError::invalid_input("deadline must be an RFC3339 timestamp")) << shown;
        }
    }
}

TEST(Validation, Tags) {
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> want;
    };
    // Tags are trimmed, blanks are dropped and repeats are found without regard to case. The first
    // spelling wins: " Red" comes before "red", so "Red" stays. Sorting ignores case too, which
    // puts "api" before "Red".
    const Case cases[] = {
        {{" Red", "red", "api ", "", "Zeta", "alpha"}, {"alpha", "api", "Red", "Zeta"}},
        {{}, {}},
        {{"  ", "\t"}, {}},
        // Only A-Z fold: "É" and "é" stay two tags.
        {{"É", "é", "b", "B"}, {"b", "É", "é"}},
    };
    for (const auto& c : cases) EXPECT_EQ(v::normalize_tags(c.input), c.want);
}

TEST(Actor, SystemActor) {
    // Ties the shared constant to the literal name that the event tests expect; changing one
    // without the other fails here.
    const auto actor = core::Actor::system(core::kSystemActorName);
    EXPECT_EQ(actor.actor_type, "system");
    EXPECT_EQ(actor.actor_name, "Kestrovan");
}

}  // namespace
