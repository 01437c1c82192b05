#pragma once
// Whether a person is at the other end: a question is only asked on a terminal.

namespace zvk {

// Standard input and standard error are both terminals.
bool interactiveterminal();

}  // namespace zvk
