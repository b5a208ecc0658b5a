#pragma once

// The store speaks the base layer's error, JSON, text and time vocabulary as its own: these
// names are what every store signature uses.
#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/uuid.h"

namespace core {
using base::AppError;
using base::fail;
using base::format_timestamp;
using base::Instant;
using base::invalid_input;
using base::Json;
using base::new_uuid_v4;
using base::now_instant;
using base::now_string;
using base::OrderedJson;
using base::parse_json;
using base::parse_ordered_json;
using base::parse_rfc3339;
using base::ParsedTimestamp;
using base::Result;
using base::Unit;
using base::dump_compact;
using base::dump_pretty;
using base::whole_seconds_between;
namespace text = base::text;
namespace base64 = base::base64;
}  // namespace core
