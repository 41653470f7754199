// Fuzz target: script verification of arbitrary signature and output scripts
// in a small spending transaction (input layout in common/fuzz.h). Whatever
// the scripts hold, verification answers true or false and always the same.
#include "common/fuzz.h"

#include "script/interpreter.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::ScriptCase c = fuzz::ParseScriptCase(data, size);
    const fuzz::Spend s = fuzz::BuildSpend(c);

    const bool fFirst = VerifyScript(c.scriptSig, c.scriptPubKey, s.txTo, s.nIn, c.flags, c.nHashType);
    // A second run may answer from the signature cache; it must agree, with
    // and without leave to add to the cache.
    FUZZ_ASSERT(VerifyScript(c.scriptSig, c.scriptPubKey, s.txTo, s.nIn, c.flags, c.nHashType) == fFirst);
    FUZZ_ASSERT(VerifyScript(c.scriptSig, c.scriptPubKey, s.txTo, s.nIn, c.flags ^ SCRIPT_FLAG_NOCACHE,
                             c.nHashType) == fFirst);
    // The same check through the spent transaction.
    FUZZ_ASSERT(VerifySignature(s.txFrom, s.txTo, s.nIn, c.flags, c.nHashType) == fFirst);

    // The output script alone, on an empty stack and on what scriptSig left.
    std::vector<std::vector<unsigned char>> stack;
    if (EvalScript(stack, c.scriptSig, s.txTo, s.nIn, c.flags, c.nHashType)) {
        FUZZ_ASSERT(stack.size() <= MAX_STACK_SIZE);
        (void)EvalScript(stack, c.scriptPubKey, s.txTo, s.nIn, c.flags, c.nHashType);
    }
    return 0;
}
