// One help item of a perform-interaction request of the Brevix phone-application feature: a
// name to show or speak, an identifier, and an image. Copied by value; the strings share their
// text by reference count.
#pragma once

#include "core/container/typename.h"
#include "core/string/cstringex.h"
#include "platform/types.h"

struct BrevixPerformInteractionHelpItem {
    core::CStringW m_name;
    DWORD m_id;
    int m_imageType;
    core::CStringW m_imageName;

    // Empty texts, id 0, image type -1.
    BrevixPerformInteractionHelpItem() : m_id(0), m_imageType(-1) {}
};

namespace core {
CORE_DEFINE_TYPE_NAME(::BrevixPerformInteractionHelpItem,
                      "struct BrevixPerformInteractionHelpItem");
}  // namespace core
