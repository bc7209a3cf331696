// The one rule a custom stamp format must pass, wherever it comes from (the command line, a
// project, the custom format dialog): its text must fit the stamp on every day of the year.
#pragma once

#include <string>

#include "mp4/time_code.h"

namespace quarvix {

struct FormatTables;
struct JobDescription;

// Whether the text of `format` fits the stamp's 99 characters on every day in `language` (an
// index of the language table): every month, weekday and both halves of the day are tried, which
// is where the longest names show up. A stamp shows a text that does not fit as nothing at all.
// `misfit` (optional) receives a time on which it does not fit.
bool FitsEveryDay(const std::string& format, int language, TimeCode* misfit = nullptr);

// Why `format` cannot be a custom format of a stamp in `language`, or empty when it can: it is
// not UTF-8, longer than its field, or its text does not fit on some day (FitsEveryDay). An empty
// format is allowed: it shows no text, as asked.
std::string CustomFormatProblem(const std::string& format, int language);

// The rule for the custom formats that the job's stamps show (a stamp that is on and has its
// custom format chosen, under the job's language): why one of them cannot be used, naming it;
// empty when none is in the way.
std::string StampFormatsProblem(const JobDescription& description, const FormatTables& formats);

}  // namespace quarvix
