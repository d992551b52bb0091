/*
 * Keeps the one process-wide set of site slots, built on first use.
 */
#include "shell/site_hooks.h"

namespace tsly {

SiteHooks& siteHooks() {
  static SiteHooks hooks;
  return hooks;
}

}  // namespace tsly
