// The cases of --match: eight messages of the bus and, for each filter, the messages it selects,
// so that the filter on its own, evmspy on the bus, evmspy --read and --write and evmreplay are
// all held to the same selections. The cases marked endToEnd are also run with the programs.
#pragma once

#include <string>
#include <vector>

#include "capturetest.h"

namespace matchcases {

// The messages, numbered from 1 in the cases.
inline std::vector<std::vector<unsigned char>> messages() {
    using capturetest::frameworkMessage;
    const std::vector<unsigned char> vr = {0xBF, 0x2D, 0x01, 0x00, 67, 0, 0, 0};
    return {
        frameworkMessage(0x70009, 0x40001, 1, 0x7007100, vr),  // 1 request
        frameworkMessage(0x40001, 0x70009, 2, 0x7007000, vr),  // 2 result
        frameworkMessage(0x70009, 0x40001, 3, 0x7007100, vr),  // 3 release
        frameworkMessage(0x40001, 0x70009, 4, 0x7006900,
                         {1, 0, 0, 0, 2, 0, 0, 0,  // 4 command
                          2, 0, 0, 0, 0, 0}),
        {0x71, 0x88, 0x02, 0x00, 0, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'},        // 5 pop-up
        frameworkMessage(0x7FFFF, 0x40002, 6, 0x7006a00, {1, 0, 0, 0, 2, 0, 0, 0}),  // 6 PTT
        {0xC0, 0xD4, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},       // 7 event 120000, its header only
        frameworkMessage(0x40001, 0x50003, 8, 0x7007a00, {1}),  // 8 status
    };
}

struct Case {
    std::vector<std::string> expressions;  // one --match each
    std::vector<int> selected;
    bool endToEnd;
};

inline std::vector<Case> cases() {
    return {
        {{}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
        {{"class=104"}, {2, 4, 8}, true},
        {{"class=107"}, {1, 3, 6}, false},
        {{"class=0x68:0xfc"}, {1, 2, 3, 4, 6, 8}, true},  // 104 to 107
        {{"class!=104"}, {1, 3, 5, 6, 7}, true},
        {{"class=166"}, {5}, false},
        {{"id=120000"}, {7}, true},
        {{"id=0x19000:0xfff000"}, {2, 4, 8}, false},
        {{"id=104000/0xfffff000"}, {2, 4, 8}, false},
        {{"payload=VrResourceControl"}, {1, 3}, true},
        {{"payload=vrresourcecontrolmessageaccessor"}, {1, 3}, false},
        {{"payload=0x7007100"}, {1, 3}, false},
        {{"payload=117469440"}, {1, 3}, false},
        {{"payload=0x7000000:0xffff0000"}, {1, 2, 3, 4, 6, 8}, false},
        {{"payload=VrPopupClosed"}, {5}, false},
        {{"payload!=VrResourceControl"}, {2, 4, 6, 8}, true},  // none without a payload id
        {{"src=4.1"}, {1, 3}, false},
        {{"src=4.*"}, {1, 3, 6}, true},
        {{"src=*.1"}, {1, 3}, false},
        {{"src=4.0/0xffff.0"}, {1, 3, 6}, false},
        {{"src=0x40000:0xffff0000"}, {1, 3, 6}, false},
        {{"src!=7.9"}, {1, 3, 6, 8}, false},
        {{"src=*"}, {1, 2, 3, 4, 6, 8}, false},
        {{"dst=7.0xffff"}, {6}, true},
        {{"dst=7.*"}, {1, 3, 6}, false},
        {{"dst=0x40001"}, {2, 4, 8}, false},
        {{"class=104,src=7.9"}, {2, 4}, false},
        {{"class=104,src=7.9,payload=VrResourceResult"}, {2}, true},
        {{" class = 104 , src = 5.3 "}, {8}, false},
        {{"class=104,class=107"}, {}, false},
        {{"payload=VrPopupClosed", "src=5.3"}, {5, 8}, true},
        {{"class=104", "src=7.9"}, {2, 4, 8}, false},
        {{"dst=7.*,payload!=VrResourceControl", "id=120000"}, {6, 7}, true},
    };
}

// "--match=class=104 --match=src=7.9", for a trace.
inline std::string describe(const Case& c) {
    std::string text;
    for (const std::string& e : c.expressions) text += (text.empty() ? "" : " ") + ("--match=" + e);
    return text.empty() ? "no --match" : text;
}

}  // namespace matchcases
