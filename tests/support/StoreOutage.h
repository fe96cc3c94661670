#pragma once

#include "TempStore.h"

// The temporary store failing the program under test, until back() (or the end of this).
// The test's own statements go through the store's other copy, which stays connected.
class StoreOutage {
public:
    explicit StoreOutage(TempStore& store) : store_(store) {}
    ~StoreOutage();
    StoreOutage(const StoreOutage&) = delete;
    StoreOutage& operator=(const StoreOutage&) = delete;

    // No copy can connect any more: a file is renamed away, a server's database refuses new
    // sessions. A copy already connected to a file goes on.
    void refuseConnections();
    // The store no longer gives the program its messages: a server refuses new sessions and
    // ends the program's; a file keeps its message table out of reach (renamed).
    void cutOff();
    void back();
    bool isBack() const { return away_ == Away::No; }

private:
    enum class Away { No, Connections, Messages };

    TempStore& store_;
    Away away_ = Away::No;
};
