// Stands in for a window manager in tests and benchmarks under Xvfb, which has none: finds a
// top-level window by its title, asks it to close (WM_DELETE_WINDOW), and minimizes or restores it.
// It also stands in for the person at the keyboard and mouse (through the XTEST extension, as real
// input arrives) and for their eyes (a PNG of the window).
//   xwin_probe find TITLE        prints "ID WIDTH HEIGHT VIEWABLE" of the first match; exit 1 if none
//   xwin_probe close ID          sends the close request; exit 1 if the window is gone
//   xwin_probe iconify ID        marks the window hidden (minimized) as a window manager would
//   xwin_probe restore ID        clears that mark again
//   xwin_probe key ID KEY...     gives the window the input focus and presses each key: an X key
//                                name (Tab, space, Return, Escape, Down) with "shift+" or "ctrl+"
//   xwin_probe type ID TEXT      gives the window the focus and types the text (ASCII)
//   xwin_probe click ID X Y      clicks the left button at window coordinates
//   xwin_probe scroll ID X Y N   turns the wheel N notches at window coordinates (N < 0: up)
//   xwin_probe shot ID FILE      writes what the window shows as a PNG
//   xwin_probe colour ID X Y W H R G B
//                                prints how many pixels of the rectangle have about that colour
//   xwin_probe clipboard         prints the clipboard's text (what a person would paste); exit 1
//                                when nobody offers text within 5 seconds
// Keys and clicks are paced (30 ms apart), as a person's are, so a program reading its input once
// a frame sees each one.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

std::string WindowTitle(Display* display, Window window) {
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

int Find(Display* display, const char* wanted) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 1;
  int result = 1;
  for (unsigned int i = 0; i < count && result; ++i) {
    if (WindowTitle(display, children[i]) != wanted) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    std::printf("%lu %d %d %d\n", children[i], attributes.width, attributes.height,
                attributes.map_state == IsViewable ? 1 : 0);
    result = 0;
  }
  if (children) XFree(children);
  return result;
}

int Close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
  XSync(display, False);
  return 0;
}

// Sets or clears _NET_WM_STATE_HIDDEN, the mark a window manager leaves on a minimized window.
int SetHidden(Display* display, Window window, bool hidden) {
  Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom hiddenAtom = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hiddenAtom),
                  hidden ? 1 : 0);
  XSync(display, False);
  return 0;
}

void Pause() { ::usleep(30000); }

// Without a window manager the focus goes where it is set: the window, raised, takes the keys.
void Focus(Display* display, Window window) {
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  Pause();
}

void PressCode(Display* display, KeyCode code, bool down) {
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  XSync(display, False);
}

// One key: its keysym, with shift pressed when the keysym is on the key's shifted level. Of the
// keys that carry it, the lowest key code is taken: the main block's keys come first, where an
// extra key with the keysym alone (Xvfb's keymap has parenleft at 187) is one Wine does not map.
bool PressKeysym(Display* display, KeySym sym, bool shift, bool ctrl) {
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  KeyCode code = 0;
  for (int candidate = low; candidate <= high && code == 0; ++candidate) {
    for (unsigned level = 0; level < 2 && code == 0; ++level) {
      if (XkbKeycodeToKeysym(display, KeyCode(candidate), 0, level) != sym) continue;
      code = KeyCode(candidate);
      shift = shift || level == 1;
    }
  }
  if (code == 0) return false;
  const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L), ctrlCode = XKeysymToKeycode(display, XK_Control_L);
  if (ctrl) PressCode(display, ctrlCode, true);
  if (shift) PressCode(display, shiftCode, true);
  PressCode(display, code, true);
  Pause();
  PressCode(display, code, false);
  if (shift) PressCode(display, shiftCode, false);
  if (ctrl) PressCode(display, ctrlCode, false);
  Pause();
  return true;
}

int Keys(Display* display, Window window, int count, char** names) {
  Focus(display, window);
  for (int i = 0; i < count; ++i) {
    std::string name = names[i];
    bool shift = false, ctrl = false;
    for (;;) {
      if (name.rfind("shift+", 0) == 0) {
        shift = true;
        name = name.substr(6);
      } else if (name.rfind("ctrl+", 0) == 0) {
        ctrl = true;
        name = name.substr(5);
      } else {
        break;
      }
    }
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol || !PressKeysym(display, sym, shift, ctrl)) {
      std::fprintf(stderr, "xwin_probe: no key %s\n", names[i]);
      return 1;
    }
  }
  return 0;
}

int Type(Display* display, Window window, const char* text) {
  Focus(display, window);
  for (const char* c = text; *c; ++c) {
    // Latin-1 keysyms are the characters themselves.
    const KeySym sym = *c == '\n' ? XK_Return : KeySym(static_cast<unsigned char>(*c));
    if (!PressKeysym(display, sym, false, false)) {
      std::fprintf(stderr, "xwin_probe: cannot type '%c'\n", *c);
      return 1;
    }
  }
  return 0;
}

// Presses and releases `button` (1: left; 4, 5: the wheel up, down) `times` at window coordinates.
int Button(Display* display, Window window, int x, int y, unsigned button, int times) {
  Focus(display, window);
  int rootX = 0, rootY = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child)) return 1;
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XSync(display, False);
  Pause();
  for (int i = 0; i < times; ++i) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
    Pause();
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
    Pause();
  }
  return 0;
}

// The window's pixels, raised first so that no other window covers them.
XImage* Capture(Display* display, Window window, XWindowAttributes& attributes) {
  if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
  XRaiseWindow(display, window);
  XSync(display, False);
  return XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
}

// How many pixels of the rectangle are within 24 of the colour in each channel.
int Colour(Display* display, Window window, const int* box, const int* rgb) {
  XWindowAttributes attributes;
  XImage* image = Capture(display, window, attributes);
  if (!image) return 1;
  long count = 0;
  for (int y = std::max(box[1], 0); y < std::min(box[1] + box[3], attributes.height); ++y) {
    for (int x = std::max(box[0], 0); x < std::min(box[0] + box[2], attributes.width); ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int channel[3] = {int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                              int(pixel & image->blue_mask)};
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(channel[c] - rgb[c]) <= 24;
      count += near ? 1 : 0;
    }
  }
  XDestroyImage(image);
  std::printf("%ld\n", count);
  return 0;
}

int Shot(Display* display, Window window, const char* file) {
  XWindowAttributes attributes;
  XImage* image = Capture(display, window, attributes);
  if (!image) return 1;
  std::vector<unsigned char> rgb(size_t(attributes.width) * size_t(attributes.height) * 3);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      unsigned char* out = &rgb[(size_t(y) * size_t(attributes.width) + size_t(x)) * 3];
      out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return stbi_write_png(file, attributes.width, attributes.height, 3, rgb.data(), attributes.width * 3) ? 0 : 1;
}

// Asks the CLIPBOARD selection's owner for UTF-8 text, as a program pasting does, on a window of
// our own that receives the answer.
int Clipboard(Display* display) {
  const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom into = XInternAtom(display, "QM_PROBE_PASTE", False);
  XConvertSelection(display, clipboard, utf8, into, own, CurrentTime);
  XFlush(display);
  for (int waited = 0; waited < 5000; waited += 10) {
    XEvent event;
    if (!XCheckTypedWindowEvent(display, own, SelectionNotify, &event)) {
      usleep(10000);
      continue;
    }
    if (event.xselection.property == None) return 1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, own, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
      return 1;
    std::fwrite(data, 1, count, stdout);
    XFree(data);
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 && !(argc == 2 && std::strcmp(argv[1], "clipboard") == 0)) {
    std::fprintf(stderr,
                 "usage: xwin_probe find TITLE | close ID | iconify ID | restore ID | key ID KEY... | type ID TEXT | "
                 "click ID X Y | scroll ID X Y N | shot ID FILE | colour ID X Y W H R G B | clipboard\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xwin_probe: cannot open the display\n");
    return 2;
  }
  int result = 2;
  if (std::strcmp(argv[1], "clipboard") == 0)
    result = Clipboard(display);
  else if (std::strcmp(argv[1], "find") == 0)
    result = Find(display, argv[2]);
  else if (std::strcmp(argv[1], "close") == 0)
    result = Close(display, Window(std::strtoul(argv[2], nullptr, 10)));
  else if (std::strcmp(argv[1], "iconify") == 0)
    result = SetHidden(display, Window(std::strtoul(argv[2], nullptr, 10)), true);
  else if (std::strcmp(argv[1], "restore") == 0)
    result = SetHidden(display, Window(std::strtoul(argv[2], nullptr, 10)), false);
  else if (std::strcmp(argv[1], "key") == 0 && argc >= 4)
    result = Keys(display, Window(std::strtoul(argv[2], nullptr, 10)), argc - 3, argv + 3);
  else if (std::strcmp(argv[1], "type") == 0 && argc == 4)
    result = Type(display, Window(std::strtoul(argv[2], nullptr, 10)), argv[3]);
  else if (std::strcmp(argv[1], "click") == 0 && argc == 5)
    result = Button(display, Window(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]), std::atoi(argv[4]), 1, 1);
  else if (std::strcmp(argv[1], "scroll") == 0 && argc == 6)
    result = Button(display, Window(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]), std::atoi(argv[4]),
                    std::atoi(argv[5]) < 0 ? 4 : 5, std::abs(std::atoi(argv[5])));
  else if (std::strcmp(argv[1], "colour") == 0 && argc == 10) {
    int box[4], rgb[3];
    for (int i = 0; i < 4; ++i) box[i] = std::atoi(argv[3 + i]);
    for (int i = 0; i < 3; ++i) rgb[i] = std::atoi(argv[7 + i]);
    result = Colour(display, Window(std::strtoul(argv[2], nullptr, 10)), box, rgb);
  } else if (std::strcmp(argv[1], "shot") == 0 && argc == 4)
    result = Shot(display, Window(std::strtoul(argv[2], nullptr, 10)), argv[3]);
  XCloseDisplay(display);
  return result;
}
