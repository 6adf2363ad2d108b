#pragma once
// Who is told when markup went into a document through InsertTag: the preview panel writes the
// preview at once when its setting asks for that. And who is told when a page's BODY start tag or
// its HEAD was written back (Document Properties, the meta tags): the preview panel shows the page
// again. One listener each for the process; none by default.

#include <functional>

class TKVDocument;

namespace kv::editing {

using TTagInsertedHook = std::function<void(TKVDocument &document)>;
void SetTagInsertedHook(TTagInsertedHook hook);

// Called only when the tag or the HEAD was found and replaced.
using THeaderRewrittenHook = std::function<void(TKVDocument &document)>;
void SetHeaderRewrittenHook(THeaderRewrittenHook hook);

} // namespace kv::editing
