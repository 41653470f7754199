// A set that remembers the order of insertion and, once full, forgets its
// oldest element to make room: what a peer is known to have.
#ifndef ZELVO_NET_BOUNDEDSET_H
#define ZELVO_NET_BOUNDEDSET_H

#include <cstddef>
#include <deque>
#include <set>
#include <utility>

// An ordered set with a maximum size (0: unbounded). Inserting a new element
// into a full set first evicts the oldest one; inserting an element already
// present changes nothing, not even its age. Not locked: the owner guards it.
template <typename T>
class CBoundedSet
{
public:
    using const_iterator = typename std::set<T>::const_iterator;

    explicit CBoundedSet(size_t nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    // The position of the element and whether it was new.
    std::pair<const_iterator, bool> insert(const T& item)
    {
        std::pair<const_iterator, bool> ret = set.insert(item);
        if (ret.second) {
            if (nMaxSize != 0 && queue.size() == nMaxSize) {
                set.erase(queue.front());
                queue.pop_front();
            }
            queue.push_back(item);
        }
        return ret;
    }

    size_t count(const T& item) const { return set.count(item); }
    const_iterator find(const T& item) const { return set.find(item); }
    const_iterator begin() const { return set.begin(); }
    const_iterator end() const { return set.end(); }
    size_t size() const { return set.size(); }
    bool empty() const { return set.empty(); }

    void clear()
    {
        set.clear();
        queue.clear();
    }

    size_t max_size() const { return nMaxSize; }
    // Sets the maximum and drops the oldest elements until the set fits it.
    size_t max_size(size_t n)
    {
        nMaxSize = n;
        if (nMaxSize != 0) {
            while (queue.size() > nMaxSize) {
                set.erase(queue.front());
                queue.pop_front();
            }
        }
        return nMaxSize;
    }

private:
    std::set<T> set;
    std::deque<T> queue;  // the elements of set, oldest first
    size_t nMaxSize;
};

#endif // ZELVO_NET_BOUNDEDSET_H
