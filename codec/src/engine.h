// What the codecs need from an open engine.
#pragma once

#include "codec/ce.h"
#include "codec/ce_config.h"

struct Engine_Obj {
    const Engine_Desc* desc;
};

// The local algorithm `name` of the engine when its interface class is `typeName`; nullptr
// (with a trace line) otherwise.
const Engine_AlgDesc* engineFindAlg(Engine_Handle engine, const char* name, const char* typeName);
