// Holding back what one thread logs, for checks run ahead of their turn.
#ifndef ZELVO_UTIL_LOGHOLD_H
#define ZELVO_UTIL_LOGHOLD_H

#include <string>
#include <vector>

// Keeps back what the calling thread logs (everything LogPrintStr writes)
// while the hold lives, so that a check run ahead of its turn can have its
// lines dropped when its outcome does not count. The destructor writes the
// kept lines in their order (through an outer hold of the same thread, if
// there is one) unless Discard was called. Other threads log as usual.
class CLogHold
{
public:
    CLogHold();
    ~CLogHold();
    CLogHold(const CLogHold&) = delete;
    CLogHold& operator=(const CLogHold&) = delete;

    // Forgets the lines kept so far and those still to come.
    void Discard();
    // Whether no line is kept.
    bool Empty() const { return vHeld.empty(); }

    // The hold of the calling thread, or null. For LogPrintStr.
    static CLogHold* Current();
    // Keeps str, unless discarding. For LogPrintStr.
    void Keep(const std::string& str);

private:
    std::vector<std::string> vHeld;
    CLogHold* pOuter;
    bool fDiscard = false;
};

#endif // ZELVO_UTIL_LOGHOLD_H
