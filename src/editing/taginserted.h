#pragma once
// Who is told when markup went into a document through InsertTag: the preview panel writes the
// preview at once when its setting asks for that. One listener for the process; none by default.

#include <functional>

class TKVDocument;

namespace kv::editing {

using TTagInsertedHook = std::function<void(TKVDocument &document)>;
void SetTagInsertedHook(TTagInsertedHook hook);

} // namespace kv::editing
