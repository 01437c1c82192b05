#pragma once
// The project's columns as zvk names them: what each means and the edit dialog's label for it,
// for add and edit (which fill the dialog's fields), show and the help texts.
#include <ostream>
#include <string>

#include "catalogue/listlogic.h"
#include "catalogue/record.h"

// Sets the dialog field of column name to value as typing it would: a memo's lines as typed, a
// flag checked by "1". False for a name that is no column of the dialog.
bool zvkcli_setcolumn(zvk::DialogFields& fields, const std::string& name, const std::string& value);

// The dialog's column names, separated by ", ", for a message naming the valid ones.
std::string zvkcli_columnnames();

// The columns with their meaning and window label, and how to give several variables.
void zvkcli_printcolumns(std::ostream& out);

// Every column of the row in the table's order, one per line as COLUMN=VALUE; the further lines of
// a value that holds line breaks (the variable memos) follow, each after a tab.
void zvkcli_printrecord(std::ostream& out, const zvk::ProjectRecord& row);
