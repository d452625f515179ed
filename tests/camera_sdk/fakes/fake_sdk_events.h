#pragma once
// What the stand-in SDK libraries report to the test that loaded them: a sink the test sets
// through each library's control entry, told of the events whose order the tests check
// ("<sdk>:<event>", e.g. "arena:acCloseSystem", "ueye:unloaded"). Plain C.

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FakeSdkEventSink)(const char* event);

#ifdef __cplusplus
}
#endif
