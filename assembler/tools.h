// The outside programs: the editor run on the work file, and the assembler run
// with its screen output captured into a file through a hook in vector 10h.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/text.h"

constexpr int CaptureBufferSize = 40000;

extern TextFile CaptureFile;
extern uint8_t CaptureBuffer[CaptureBufferSize];
extern InterruptHandler SavedVideoVector;

bool FileExists(TextView name);
void StartCapture();
void StopCapture();
void VideoHook(Registers& registers);
void RunAssembler(TextView captureName, TextView tailSuffix);
void EditWorkFile();
