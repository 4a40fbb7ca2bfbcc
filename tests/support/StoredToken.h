#pragma once

#include "service/storage/TokenVault.h"

namespace larkhelm::test
{
/** What a read of the vault found, as one text to compare: the token itself, or
    "(none)", "(refused)" or "(unreachable)".
*/
inline juce::String readBack (const TokenVault::Stored& stored)
{
    switch (stored.status)
    {
        case TokenVault::Stored::Status::found: return stored.token;
        case TokenVault::Stored::Status::none: return "(none)";
        case TokenVault::Stored::Status::refused: return "(refused)";
        case TokenVault::Stored::Status::unreachable: return "(unreachable)";
    }

    return "(unknown)";
}
} // namespace larkhelm::test
