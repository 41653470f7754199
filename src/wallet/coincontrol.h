// The user's manual coin choice for one payment: where its change goes and
// which of the wallet's outputs it spends.
#ifndef ZELVO_WALLET_COINCONTROL_H
#define ZELVO_WALLET_COINCONTROL_H

#include "chain/transaction.h"
#include "script/script.h"
#include "util/uint256.h"

#include <set>
#include <vector>

// A plain value without a lock of its own. The desktop program keeps one for
// the whole run (the send page and its coin-control dialog fill and reset it
// in the GUI thread) and hands it by pointer to the wallet's queries, which
// only read it; callers without a manual choice (the RPC commands) pass null.
class CCoinControl
{
public:
    CTxDestination destChange;       // where change goes; CNoDestination: a fresh key from the key pool
    std::set<COutPoint> setSelected; // the outputs the user chose; empty: no manual choice

    CCoinControl() { SetNull(); }

    // No change destination and nothing selected.
    void SetNull()
    {
        destChange = CNoDestination();
        setSelected.clear();
    }

    bool HasSelected() const { return !setSelected.empty(); }
    bool IsSelected(const uint256& hash, unsigned int n) const { return setSelected.count(COutPoint(hash, n)) != 0; }
    void Select(const COutPoint& output) { setSelected.insert(output); }
    void UnSelect(const COutPoint& output) { setSelected.erase(output); }
    void UnSelectAll() { setSelected.clear(); }
    // The selection in its order (by hash, then index) into vOutpoints, which is replaced.
    void ListSelected(std::vector<COutPoint>& vOutpoints) const
    {
        vOutpoints.assign(setSelected.begin(), setSelected.end());
    }
};

#endif // ZELVO_WALLET_COINCONTROL_H
