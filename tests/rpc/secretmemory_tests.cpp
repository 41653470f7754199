// No credentials, passphrase or key text is left in memory the server frees:
// this program's operator delete looks through every block before it goes
// back to the heap, while python3's http.client (another process, so that
// nothing of the client is in here) sends requests with the credentials, a
// walletpassphrase larger than 64 KiB, importprivkey and dumpprivkey to the
// real server.
#include "chain/base58.h"
#include "util/strencodings.h"

#include "common/files.h"
#include "common/freedblocks.h"
#include "common/process.h"
#include "common/tempdatadir.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The texts looked for, in storage of their own: the scan itself must not
// allocate.
constexpr size_t MAX_NEEDLES = 8;
constexpr size_t MAX_NEEDLE = 128;
char vNeedles[MAX_NEEDLES][MAX_NEEDLE];
size_t vNeedleLengths[MAX_NEEDLES];
std::atomic<size_t> nNeedles{0};
std::atomic<int> vHits[MAX_NEEDLES];
std::atomic<bool> fScanning{false};

void ScanForNeedles(const void* p, size_t nSize) noexcept
{
    if (!fScanning.load(std::memory_order_relaxed)) return;
    for (size_t i = 0; i < nNeedles; i++)
        if (memmem(p, nSize, vNeedles[i], vNeedleLengths[i]) != nullptr) vHits[i]++;
}

class RPCSecretMemory : public RPCWalletTest
{
protected:
    // Looks for text in every block freed from now on.
    static void LookFor(const std::string& text)
    {
        const size_t i = nNeedles;
        ASSERT_LT(i, MAX_NEEDLES);
        ASSERT_LT(text.size(), MAX_NEEDLE);
        std::memcpy(vNeedles[i], text.data(), text.size());
        vNeedleLengths[i] = text.size();
        vHits[i] = 0;
        nNeedles = i + 1;
    }
};

TEST_F(RPCSecretMemory, NoSecretInFreedMemory)
{
    if (!ZELVO_SCAN_FREED) GTEST_SKIP() << "the sanitizers own operator delete";
    const CKey keyHeld = NewWalletKey();
    Encrypt();
    CKey keyImported;
    keyImported.MakeNewKey(true);
    const std::string strHeld = KeyText(keyHeld);
    const std::string strImported = KeyText(keyImported);
    const std::string strHeldAddress = AddressOf(keyHeld);
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();

    const std::vector<std::string> vSecrets = {server.Password(), EncodeBase64(server.UserColonPassword()),
                                               TEST_PASSPHRASE, strHeld, strImported};
    for (const std::string& strSecret : vSecrets) LookFor(strSecret);

    // The passphrase first and 70,000 blanks after it: the body is read in
    // pieces larger than the first 64 KiB.
    const std::string strProgram = R"PY(
import base64, http.client, json, sys
port, auth, passphrase, imported, address = sys.stdin.read().split("\n")[:5]
headers = {"Authorization": "Basic " + base64.b64encode(auth.encode()).decode()}
def post(body):
    conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=60)
    conn.request("POST", "/", body=body, headers=headers)
    reply = conn.getresponse()
    text = reply.read().decode()
    conn.close()
    return reply.status, json.loads(text)
calls = [
    '{"method":"walletpassphrase","params":[' + json.dumps(passphrase) + ',60],"id":1}' + " " * 70000,
    '{"method":"importprivkey","params":[' + json.dumps(imported) + ',"",false],"id":2}',
    '{"method":"dumpprivkey","params":[' + json.dumps(address) + '],"id":3}',
    '[{"method":"dumpprivkey","params":[' + json.dumps(address) + '],"id":4},{"method":"getblockcount","params":[],"id":5}]',
    '{"method":"walletlock","params":[],"id":6}',
]
for body in calls:
    status, reply = post(body)
    if isinstance(reply, list):
        reply = reply[0]
    print(status, reply["error"] is None)
)PY";
    // Everything of this program that holds a secret is made before the scan.
    TempDir dir("zelvo-secrets");
    WriteFile(dir.Path() / "client.py", strProgram);
    WriteFile(dir.Path() / "input", std::to_string(server.Port()) + "\n" + server.UserColonPassword() + "\n" +
                                        TEST_PASSPHRASE + "\n" + strImported + "\n" + strHeldAddress + "\n");
    const std::string strCommand = "python3 '" + (dir.Path() / "client.py").string() + "' < '" +
                                   (dir.Path() / "input").string() + "'";
    std::string out;
    out.reserve(4096);
    freedBlockScan = ScanForNeedles;
    fScanning = true;
    RunAndRead(strCommand, out);
    fScanning = false;
    EXPECT_EQ(out, "200 True\n200 True\n200 True\n200 True\n200 True\n");
    EXPECT_TRUE(wallet->IsLocked());
    const char* names[] = {"the password", "the Authorization value", "the passphrase", "the dumped key",
                           "the imported key"};
    for (size_t i = 0; i < vSecrets.size(); i++) EXPECT_EQ(vHits[i], 0) << names[i];
    nNeedles = 0;
}

} // namespace
