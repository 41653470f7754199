// Fuzz target: a transaction read from arbitrary bytes in the network and the
// disk form. Reading either throws the stream's failure or yields a
// transaction whose bytes are exactly the ones it consumed.
#include "common/fuzz.h"

#include "chain/transaction.h"
#include "util/hash.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const fuzz::StreamForm& form : fuzz::STREAM_FORMS) {
        // Writing it back gives the bytes it was read from, the size it claims,
        // and the id is the hash of those bytes.
        CTransaction tx;
        std::vector<uint8_t> bytes;
        if (!fuzz::ReadWritesBack(data, size, form, tx, bytes)) continue;
        FUZZ_ASSERT(tx.GetHash() == Hash(bytes.begin(), bytes.end()));

        // The other form reads the same bytes as the same transaction.
        for (const fuzz::StreamForm& other : fuzz::STREAM_FORMS) {
            CDataStream again = fuzz::StreamOf(bytes.data(), bytes.size(), other);
            CTransaction tx2;
            again >> tx2;
            FUZZ_ASSERT(again.empty());
            FUZZ_ASSERT(tx2 == tx && tx2.strTxComment == tx.strTxComment);
        }

        FUZZ_ASSERT(!(tx.IsCoinBase() && tx.IsCoinStake()));
        (void)tx.ToString();

        // A transaction that passes the context-free check has outputs whose
        // sum GetValueOut can take.
        CTransaction txCheck(tx);
        if (txCheck.CheckTransaction()) {
            bool fValueOutThrew = false;
            try {
                (void)tx.GetValueOut();
            } catch (const std::runtime_error&) {
                fValueOutThrew = true;
            }
            FUZZ_ASSERT(!fValueOutThrew);
            FUZZ_ASSERT(txCheck.nDoS == 0);
        }
    }
    return 0;
}
