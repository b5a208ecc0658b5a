#pragma once

#include <string>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"

namespace core::worktrees {

// A task worktree's name, which is also its branch name: the trimmed text when acceptable.
Result<std::string> worktree_branch_name(std::string_view text);

// A branch reference such as a project's main branch; errors name `field_label`.
Result<std::string> git_branch_ref(std::string_view field_label, std::string_view text);

}  // namespace core::worktrees
