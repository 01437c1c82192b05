#pragma once
// The notice panel's countdown and placement, without a window.
#include <string>

namespace zvk {

inline constexpr const char* kBuildDoneNotice = "生成成功";
inline constexpr const char* kSnapshotDoneNotice = "更新完成";
inline constexpr int kNoticeHeight = 40;
inline constexpr int kNoticeTimerMs = 1000;

struct NoticeCountdown {
    int ticksleft = 0;
    bool running = false;  // the notice timer

    // A new notice: counts below 1 mean 2. Returns true when the timer must be started (it keeps
    // its rhythm when it is running already).
    bool show(int ticks);
    // One timer tick: true when the notice hides now (the timer then stops).
    bool tick();
};

// Width of the panel for a text measured at w pixels.
int noticewidth(int measuredtextwidth);
// Top and left in client coordinates, from the outer size of the window.
int noticetop(int outerheight);
int noticeleft(int outerwidth, int panelwidth);

}  // namespace zvk
