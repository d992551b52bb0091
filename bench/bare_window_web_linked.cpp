// The bare window of the start-up benchmark, linked with the browser engine's libraries.
#define TSLY_LINK_WEB_ENGINE
#include "bare_window.cpp"
