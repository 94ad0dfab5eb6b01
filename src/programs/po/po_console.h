// What the PO writer says after its banner: its figures and the line of the outcome, last.
#pragma once

#include <string>
#include <vector>

#include "programs/po/po_export.h"

// Every line of `r`, in order, without line ends.
std::vector<std::string> po_lines(const po_result& r);
