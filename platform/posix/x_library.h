#pragma once
// The X client library and its anti-aliased text library, loaded when the
// window opens rather than linked: the program starts on machines without
// them, and then shows the terminal dialog. Only the functions the window
// uses are looked up; Xft is optional (core fonts stand in).
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace keva {

// The functions each library gives, a table that the formatter leaves as written.
// clang-format off
#define KEVA_XLIB_FUNCTIONS(F)                                                                   \
    F(XOpenDisplay) F(XCloseDisplay) F(XSetErrorHandler) F(XSetIOErrorHandler)             \
    F(XCreateSimpleWindow)                                                                       \
    F(XDestroyWindow) F(XMapRaised) F(XUnmapWindow) F(XMoveWindow) F(XInternAtom)                \
    F(XChangeProperty) F(XSetWMProtocols) F(XSetWMNormalHints) F(XSetWMHints)                    \
    F(XSetTransientForHint) F(XStoreName) F(XSetIconName) F(XSelectInput) F(XPending)            \
    F(XNextEvent) F(XFlush) F(XCreateGC) F(XFreeGC) F(XSetForeground) F(XFillRectangle)          \
    F(XDrawRectangle) F(XDrawLine) F(XDrawPoint) F(XFillPolygon) F(XDrawLines) F(XFillArc)       \
    F(XCreatePixmap) F(XFreePixmap) F(XCopyArea) F(XAllocColor) F(XCreateFontCursor)             \
    F(XDefineCursor) F(XFreeCursor) F(XLoadQueryFont) F(XFreeFont) F(XSetFont) F(XDrawString)    \
    F(XTextWidth) F(XLookupString) F(XSetLineAttributes)

#define KEVA_XFT_FUNCTIONS(F)                                                                    \
    F(XftFontOpenName) F(XftFontClose) F(XftDrawCreate) F(XftDrawDestroy) F(XftDrawStringUtf8)   \
    F(XftTextExtentsUtf8) F(XftColorAllocValue) F(XftColorFree)
// clang-format on

#define KEVA_X_DECLARE(name) decltype(&::name) name = nullptr;

struct XLibrary {
    KEVA_XLIB_FUNCTIONS(KEVA_X_DECLARE)
};

struct XftLibrary {
    KEVA_XFT_FUNCTIONS(KEVA_X_DECLARE)
};

#undef KEVA_X_DECLARE

// libX11.so.6 with every function above, or none. The library stays loaded
// for the rest of the process (Xlib keeps hooks in it).
std::unique_ptr<XLibrary> LoadXLibrary();
// libXft.so.2 with every function above, or none.
std::unique_ptr<XftLibrary> LoadXftLibrary();

}  // namespace keva
