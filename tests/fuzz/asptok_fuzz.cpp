// The ASP tokenizer on arbitrary text: tiling and incremental re-scanning (see tokfuzz.h).
// Links: korvex_experts
#include "tokfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckTokenizer(TExpertLanguage::ASP, data, size);
    return 0;
}
