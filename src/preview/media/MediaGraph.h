#pragma once

// The media graph services the preview control talks to: a filter graph manager
// with its IMediaControl, IBasicVideo2 and IVideoWindow faces, registered filters,
// filter instances and their pins, and the three small outside classes (device
// enumerator, filter and pin property pages).
//
// Every operation that fails raises RaisedError with the failure's HRESULT as its
// number. GetState reports E_FAIL the same way, so a caller that waits for a state
// catches RaisedError with Number() == hr::E_FAIL.

#include "DeviceEnumerator.h"
#include "FilgraphManager.h"
#include "FilterPropertyPages.h"
#include "IBasicVideo2.h"
#include "IFilterInfo.h"
#include "IMediaControl.h"
#include "IPinInfo.h"
#include "IRegFilterInfo.h"
#include "IVideoWindow.h"
#include "MediaServices.h"
#include "PinPropertyPages.h"
