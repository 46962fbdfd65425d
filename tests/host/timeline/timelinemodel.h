// A small flow for the writers' tests: a record and an assertion report, the request and the
// granted answer between the library and the interaction manager, one prompt with a two-column
// waveform, the pause and a good end.
#pragma once

#include "timeline/flowmodel.h"

namespace timelinetest {

inline timeline::FlowModel smallFlow() {
    using namespace timeline;
    FlowModel model;
    model.title = "a small flow";
    model.axisText = "from its start";
    model.length = 2500000;
    model.figures = {{"language", "ENU (0x0409, 1033)"}, {"exit status", "0: done"}};
    model.records = {{0, Level::info, "TovrelCab:: DllMain DLL_PROCESS_ATTACH..."},
                     {1500, Level::assertion,
                      "tovrel/tovrelhelper(153) : CORE_ASSERT COND 'false' failed in function "
                      "'notifyUser'"}};
    model.parties = {{"4.1", "the library"}, {"7.9", "the interaction manager"}};
    BusMark request;
    request.at = 2000000;
    request.kind = "VrResourceControl";
    request.text = "VrResourceControl: vrResourceControl: 77247, activity: 67";
    request.source = "4.1";
    request.destination = "7.9";
    request.hasEventId = true;
    request.eventId = 107000;
    request.bytes = 44;
    request.exchange = Exchange::request;
    BusMark answer = request;
    answer.at = 2001000;
    answer.kind = "VrResourceResult";
    answer.text = "VrResourceResult: vrResourceResult: 76247, activity: 67";
    answer.source = "7.9";
    answer.destination = "4.1";
    answer.eventId = 104000;
    answer.exchange = Exchange::answer;
    answer.granted = true;
    model.marks = {request, answer};
    Prompt prompt;
    prompt.start = 2002000;
    prompt.duration = 300000;
    prompt.unitPath = "\\UserData\\Tovrel\\ENU_99054.wav";
    prompt.hostPath = "/root/UserData/Tovrel/ENU_99054.wav";
    prompt.sink = "null";
    prompt.played = true;
    prompt.envelope = {-0.5f, 0.25f, 0.0f, 0.0f};
    model.prompts = {prompt};
    Phase pause;
    pause.start = 0;
    pause.end = 2000000;
    pause.id = "pause";
    pause.name = "pause before the request";
    pause.detail = "2 s";
    model.phases = {pause};
    model.ending.present = true;
    model.ending.good = true;
    model.ending.at = 2400000;
    model.ending.text = "both prompts played";
    return model;
}

}  // namespace timelinetest
