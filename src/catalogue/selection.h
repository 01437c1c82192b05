#pragma once
// The project selector and the loading of the current project, without a window.
#include <functional>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "catalogue/store.h"

namespace zvk {

inline constexpr const char* kSelectorPlaceholder = "请选择项目";

// The two parallel lists: visible titles and hidden ids, entry 0 the placeholder / "0".
struct SelectorLists {
    std::vector<std::string> titles;
    std::vector<std::string> ids;
    std::string titletext;  // the text shown in the title list
    std::string idtext;     // the text of the id list (its selected entry)
    int selected = -1;      // selected index, -1 for none

    // Selects entry index in both lists (-1: none, the id text becomes "").
    void select(int index);
};

// Rebuilds both lists from the store (creating the table on first use).
void loadlist(Store& store, SelectorLists& lists);

// Steps of loading that belong to other parts: the window's watch timer, the watcher's snapshot
// and the js-version stamp. Any may be left empty.
struct LoadInfoSteps {
    std::function<void()> timeroff;  // first: switch Timer1 off
    std::function<void()> snapshot;  // after the members are filled: loadallfile
    std::function<void()> timeron;   // then: Timer1 on when "检测文件变化" is ticked
    std::function<void()> stamp;     // last: createjsversion
};

// Loads the project whose id is idtext (trimmed, put into the statement unquoted) into project.
void loadinfo(Store& store, const std::string& idtext, CurrentProject& project, const LoadInfoSteps& steps);

}  // namespace zvk
