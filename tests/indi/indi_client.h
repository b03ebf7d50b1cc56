// A small INDI client for the tests and the benchmark, on libindiclient:
// connects to a server, keeps a copy of every property it hears of, sets
// numbers, switches and texts, waits for states, and queues the BLOBs it
// receives (FITS bytes) with the time they arrived.
#pragma once

#include <baseclient.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IndiTestClient : public INDI::BaseClient {
 public:
  using Clock = std::chrono::steady_clock;

  // A property as last heard from the server.
  struct Prop {
    IPState state = IPS_IDLE;
    std::map<std::string, double> numbers;
    std::map<std::string, std::pair<double, double>> ranges;  // numbers' min and max
    std::map<std::string, bool> switches;                     // element on
    std::map<std::string, std::string> texts;
    long updates = 0;  // definitions and updates heard
    long alerts = 0;   // of them in the Alert state
  };
  struct Blob {
    std::string device, property, element, format;
    std::vector<unsigned char> bytes;
    Clock::time_point received;
  };

  IndiTestClient() = default;
  ~IndiTestClient() override;

  // Connects to kServerHost:port; false when the server does not answer.
  bool Connect(int port);
  // Connects through the server's local socket instead (libindiclient's
  // "localhost:PATH"), where BLOBs come as shared memory, not base64.
  bool ConnectLocal(const std::string& socketPath);
  void Disconnect();

  // A copy of the property, when the server has defined it.
  std::optional<Prop> Get(const std::string& device, const std::string& property);
  // Waits until `ok` holds for the property (defined), or the time is up.
  bool WaitFor(const std::string& device, const std::string& property,
               const std::function<bool(const Prop&)>& ok, int timeoutMs);
  bool WaitDefined(const std::string& device, const std::string& property, int timeoutMs);
  bool WaitState(const std::string& device, const std::string& property, IPState state,
                 int timeoutMs);
  // Waits until the property's update count passes `updates`.
  bool WaitUpdate(const std::string& device, const std::string& property, long updates,
                  int timeoutMs);

  // Send new values (other elements keep their last values); each waits for
  // the property to be defined first.
  bool SetNumbers(const std::string& device, const std::string& property,
                  const std::vector<std::pair<std::string, double>>& values);
  bool SetSwitch(const std::string& device, const std::string& property, const std::string& element,
                 bool on = true);
  bool SetText(const std::string& device, const std::string& property, const std::string& element,
               const std::string& text);

  // Connects the device (CONNECTION.CONNECT) and waits for the Ok state.
  bool ConnectDevice(const std::string& device, int timeoutMs = 10000);
  // Asks for BLOBs of the device (also for the ones of its other properties).
  void ReceiveBlobs(const std::string& device);

  // The next BLOB received (queued in order), or nothing within the time.
  std::optional<Blob> WaitBlob(int timeoutMs);
  size_t BlobsQueued();
  void ClearBlobs();
  // Messages of the devices, in order, as "device: text".
  std::vector<std::string> Messages();

 protected:
  void newProperty(INDI::Property property) override;
  void updateProperty(INDI::Property property) override;
  void removeProperty(INDI::Property property) override;
  void newMessage(INDI::BaseDevice device, int messageID) override;
  void serverDisconnected(int exitCode) override;

 private:
  void Record(INDI::Property property);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Prop> props_;  // "device.property"
  std::deque<Blob> blobs_;
  std::vector<std::string> messages_;
  bool disconnected_ = false;
};
