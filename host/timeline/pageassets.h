// The page's inline style and scripts: the page needs nothing from anywhere else.
#pragma once

namespace timeline {

extern const char kPageStyle[];
// The first script of the page: it writes any script error into the page (data-script-error
// on the html element), where a test that loads the page in a browser finds it.
extern const char kPageErrorScript[];
// The last one: hover, zoom and move; it sets data-script="ready" on the html element when it
// has set up.
extern const char kPageScript[];

}  // namespace timeline
