// The words of the diagnosis, shared by its text and its JSON form: what a properties line did,
// where the runtime home came from, what a warning means for the start.
#pragma once

#include <string>

#include "diagnosis/diagnosis.h"

namespace lmx::diagnosis {

// Whether the line set something (or stopped the reading), as opposed to being ignored.
bool countsAsSetting(const PropertiesLine& line);
// What the line did, in a few words: "runtime folder", "ignored: unknown key", ...
std::string lineOutcomeText(const PropertiesLine& line);
// A stable name of the outcome for tools: "path", "unknown-key", "stops-reading", ...
const char* lineOutcomeName(const PropertiesLine& line);

std::string homeReasonText(const Report& report);
const char* homeReasonName(SelectionObserver::Home reason);

// The VM library's kind and what its file is.
std::string vmLibraryText(const Report& report);

const char* sourceName(OptionObserver::Source source);
const char* effectName(Warning::Effect effect);
// A mark before a warning's line: "!" where the VM will not start, "-" otherwise.
const char* effectMark(Warning::Effect effect);

// The text cut to at most the width, with "..." in the middle where cut.
std::string shortened(const std::string& text, size_t width);

}  // namespace lmx::diagnosis
