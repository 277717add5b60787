#pragma once

#include <cstdint>
#include <vector>

#include "IRegFilterInfo.h"
#include "common/HResult.h"

// Graph states as GetState reports them.
enum GraphState : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

class IMediaControl {
  public:
    virtual ~IMediaControl() = default;
    // A fresh collection on each call, one entry per registered filter.
    virtual std::vector<RegFilterInfoPtr> RegFilterCollection() = 0;
    virtual void Run() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // Waits at most `timeoutMs` for a change under way to end and stores the state
    // (0 stopped, 1 paused, 2 running) in `state`. Returns S_OK when the state is
    // settled, VFW_S_STATE_INTERMEDIATE when a change is still in progress; raises
    // E_FAIL when the state cannot be had (for instance after the device failed).
    virtual HRESULT GetState(int32_t timeoutMs, int32_t& state) = 0;
};
