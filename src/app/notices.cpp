#include "app/notices.h"

namespace zvk {

namespace {

// ceil(n / 2) for any sign: a text wider than the window gives a negative left edge.
int halfup(int n) { return n >= 0 ? (n + 1) / 2 : -((-n) / 2); }

}  // namespace

bool NoticeCountdown::show(int ticks) {
    ticksleft = ticks < 1 ? 2 : ticks;
    const bool start = !running;
    running = true;
    return start;
}

bool NoticeCountdown::tick() {
    if (ticksleft >= 1) {
        --ticksleft;
        return false;
    }
    running = false;
    return true;
}

int noticewidth(int measuredtextwidth) { return measuredtextwidth + 40; }
int noticetop(int outerheight) { return halfup(outerheight - kNoticeHeight); }
int noticeleft(int outerwidth, int panelwidth) { return halfup(outerwidth - panelwidth); }

}  // namespace zvk
