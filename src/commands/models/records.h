#pragma once

// Every command argument record, for callers that dispatch many commands.
#include "commands/models/project_records.h"
#include "commands/models/project_settings_records.h"
#include "commands/models/remote_records.h"
#include "commands/models/settings_records.h"
#include "commands/models/todo_records.h"
#include "commands/models/workspace_records.h"
