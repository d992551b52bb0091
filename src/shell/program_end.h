#pragma once
// How the program ends on purpose: the main window closing (by its "x" button or by any other
// means), an update that replaced it, the message loop ending. Every end goes this one way.

namespace tsly {

// Ends the process at once with `code`. Worker threads are not waited for, and nothing they may
// still be using (the program's state, the site layer, the log) is destroyed before they are gone.
void EndTessaly(int code);

// What EndTessaly does: the real one ends the process. A caller that must go on when one of its
// windows ends the program puts an ending of its own in place for as long as it lives.
class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  virtual void End(int code) = 0;

 protected:
  // `end` from now on, or the real ending again with null. Any thread.
  static void SetInstance(ProgramEnd* end);
};

}  // namespace tsly
