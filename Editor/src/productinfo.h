#pragma once

// The product's name, release and build number, shown in the window title,
// the start banner of the log and the about box.
namespace ProductInfo {
constexpr const char *Name = "ORBEL 2 Pro";
constexpr const char *Version = "2.1.2";
constexpr const char *Build = "1633";
} // namespace ProductInfo
