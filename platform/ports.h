// Printer-port backends: the 16-bit write and byte read that PortOutW and
// PortInB dispatch to. PortSelectBackend (with the backends themselves) chooses
// and starts one from the --camera host option.
#pragma once

#include <cstdint>
#include <string>

struct PortBackend {
  void (*outw)(uint16_t address, uint16_t value) = nullptr;  // null: writes ignored
  uint8_t (*inb)(uint16_t address) = nullptr;                // null: reads float (0xFF)
};

// The backend PortOutW / PortInB use; HostStop resets it to floating ports.
extern PortBackend portBackend;

// Starts the backend that spec names ("sim[:k=v,...]", "ppdev[:...]",
// "ioport", "none") and stores it in portBackend; false with a message in
// error when the spec is wrong or the backend cannot start.
bool PortSelectBackend(const std::string& spec, std::string& error);
