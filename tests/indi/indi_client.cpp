// The tests' INDI client: a copy of every property under one lock, waits on
// a condition variable, BLOBs queued with their arrival time.
#include "tests/indi/indi_client.h"

#include <basedevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include "tests/indi/indi_server.h"

namespace {

// How long a setter waits for a property the server has not defined yet.
constexpr int kDefineTimeoutMs = 10000;

// Builds the index into props_, so "CCD Simulator" and "CCD_FRAME" give "CCD Simulator.CCD_FRAME".
// Lookups and inserts have to join the names the same way to meet.
std::string Key(const std::string& device, const std::string& property) {
  return device + "." + property;
}

}  // namespace

// The library's listener thread calls the handlers below, which use the mutex and the maps.
// Closing the connection in the body comes before those members are destroyed.
IndiTestClient::~IndiTestClient() {
  Disconnect();
}

bool IndiTestClient::Connect(int port) {
  setServer(kServerHost, unsigned(port));
  setConnectionTimeout(5, 0);
  return connectServer();
}

bool IndiTestClient::ConnectLocal(const std::string& socketPath) {
  setServer(("localhost:" + socketPath).c_str(), 7624);  // the port is not used
  setConnectionTimeout(5, 0);
  return connectServer();
}

void IndiTestClient::Disconnect() {
  // The check makes a second call harmless, as when a test disconnects and the destructor follows.
  if (isServerConnected()) disconnectServer();
}

// Serves both definitions and updates. The copy is built without the lock, which is then held only
// to store it, so waiting tests are not blocked while BLOB bytes are copied.
void IndiTestClient::Record(INDI::Property property) {
  Prop copy;
  copy.state = property.getState();
  switch (property.getType()) {
    case INDI_NUMBER:
      for (const auto& n : *property.getNumber()) {
        copy.numbers[n.getName()] = n.getValue();
        copy.ranges[n.getName()] = {n.getMin(), n.getMax()};
      }
      break;
    case INDI_SWITCH:
      for (const auto& s : *property.getSwitch())
        copy.switches[s.getName()] = s.getState() == ISS_ON;
      break;
    case INDI_TEXT:
      for (const auto& t : *property.getText()) copy.texts[t.getName()] = t.getText();
      break;
    // A BLOB property also lands here: its state and counts are recorded like the others', and its
    // data is gathered below.
    default:
      break;
  }
  std::vector<Blob> blobs;
  if (property.getType() == INDI_BLOB) {
    for (const auto& b : *property.getBLOB()) {
      // Elements without data are skipped, so a mere definition of a BLOB property queues nothing
      // and WaitBlob does not return an empty picture.
      if (b.getBlobLen() <= 0 || b.getBlob() == nullptr) continue;
      Blob blob;
      blob.device = property.getDeviceName();
      blob.property = property.getName();
      blob.element = b.getName();
      blob.format = b.getFormat();
      const auto* p = static_cast<const unsigned char*>(b.getBlob());
      blob.bytes.assign(p, p + b.getBlobLen());
      // Taken before waiting for the lock, so a busy reader does not delay the arrival time.
      blob.received = Clock::now();
      blobs.push_back(std::move(blob));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A property heard for the first time gets a fresh entry with both counts at zero, so its
  // definition counts as update 1.
  Prop& slot = props_[Key(property.getDeviceName(), property.getName())];
  // The counts must be carried over before the slot is replaced: with 3 updates and 1 alert
  // stored, an incoming Alert makes them 4 and 2.
  copy.updates = slot.updates + 1;
  copy.alerts = slot.alerts + (copy.state == IPS_ALERT ? 1 : 0);
  slot = std::move(copy);
  for (Blob& b : blobs) blobs_.push_back(std::move(b));
  // Waiters for different properties and for BLOBs share one condition variable, so all are woken
  // and each checks its own condition.
  changed_.notify_all();
}

void IndiTestClient::newProperty(INDI::Property property) {
  Record(property);
}

void IndiTestClient::updateProperty(INDI::Property property) {
  Record(property);
}

// A deleted property is no longer known.
void IndiTestClient::removeProperty(INDI::Property property) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The counts go with the entry, so a property defined again starts at 1 update.
  props_.erase(std::string(property.getDeviceName()) + "." + property.getName());
  changed_.notify_all();
}

void IndiTestClient::newMessage(INDI::BaseDevice device, int messageID) {
  std::string text = std::string(device.getDeviceName()) + ": " + device.messageQueue(messageID);
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(text);
  changed_.notify_all();
}

void IndiTestClient::serverDisconnected(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  disconnected_ = true;
  changed_.notify_all();
}

std::optional<IndiTestClient::Prop> IndiTestClient::Get(const std::string& device,
                                                        const std::string& property) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = props_.find(Key(device, property));
  if (it == props_.end()) return std::nullopt;
  return it->second;
}

bool IndiTestClient::WaitFor(const std::string& device, const std::string& property,
                             const std::function<bool(const Prop&)>& ok, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string key = Key(device, property);
  // The condition is tested before the first wait, so one that already holds returns at once. `ok`
  // runs with mutex_ held and must not call Get or another locking method of this client, which
  // would deadlock.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    auto it = props_.find(key);
    return it != props_.end() && ok(it->second);
  });
}

bool IndiTestClient::WaitDefined(const std::string& device, const std::string& property,
                                 int timeoutMs) {
  return WaitFor(
      device, property, [](const Prop&) { return true; }, timeoutMs);
}

bool IndiTestClient::WaitState(const std::string& device, const std::string& property,
                               IPState state, int timeoutMs) {
  // A state left from an earlier operation satisfies this too. To see a new answer, note the
  // update count first and use WaitUpdate.
  return WaitFor(
      device, property, [state](const Prop& p) { return p.state == state; }, timeoutMs);
}

bool IndiTestClient::WaitUpdate(const std::string& device, const std::string& property,
                                long updates, int timeoutMs) {
  // Strictly greater: with 3 taken from Get before a command, the fourth message ends the wait.
  return WaitFor(
      device, property, [updates](const Prop& p) { return p.updates > updates; }, timeoutMs);
}

// Sent from a copy: libindiclient's own property is updated in place by its
// listener thread, so values written into it could be overwritten by an
// update arriving before they are sent.
bool IndiTestClient::SetNumbers(const std::string& device, const std::string& property,
                                const std::vector<std::pair<std::string, double>>& values) {
  if (!WaitDefined(device, property, kDefineTimeoutMs)) return false;
  std::optional<Prop> last = Get(device, property);
  // The property can be deleted between the wait and this copy.
  if (!last) return false;
  // Starting from the last values fills in the elements the caller leaves out: setting only WIDTH
  // still sends X, Y and HEIGHT as last heard.
  std::map<std::string, double> send = last->numbers;
  for (const auto& [name, value] : values) {
    // An unknown element name fails the call before anything is sent.
    if (send.count(name) == 0) return false;
    send[name] = value;
  }
  INDI::PropertyNumber copy(send.size());
  copy.setDeviceName(device.c_str());
  copy.setName(property.c_str());
  size_t i = 0;
  for (const auto& [name, value] : send) {
    copy[i].setName(name.c_str());
    copy[i].setValue(value);
    ++i;
  }
  sendNewNumber(copy);
  return true;
}

bool IndiTestClient::SetSwitch(const std::string& device, const std::string& property,
                               const std::string& element, bool on) {
  if (!WaitDefined(device, property, kDefineTimeoutMs)) return false;
  INDI::BaseDevice dev = getDevice(device.c_str());
  if (!dev.isValid()) return false;
  INDI::PropertySwitch p = dev.getSwitch(property.c_str());
  if (!p.isValid()) return false;
  auto* w = p.findWidgetByName(element.c_str());
  if (w == nullptr) return false;
  // Clears the other elements first, so turning CONNECT on leaves DISCONNECT off. It has to
  // precede setState, or it would clear the new choice as well.
  if (on && p.getRule() == ISR_1OFMANY) p.reset();
  w->setState(on ? ISS_ON : ISS_OFF);
  sendNewSwitch(p);
  return true;
}

bool IndiTestClient::SetText(const std::string& device, const std::string& property,
                             const std::string& element, const std::string& text) {
  if (!WaitDefined(device, property, kDefineTimeoutMs)) return false;
  INDI::BaseDevice dev = getDevice(device.c_str());
  if (!dev.isValid()) return false;
  INDI::PropertyText p = dev.getText(property.c_str());
  if (!p.isValid()) return false;
  auto* w = p.findWidgetByName(element.c_str());
  if (w == nullptr) return false;
  w->setText(text);
  sendNewText(p);
  return true;
}

// The limit applies to each wait separately, so the whole call can take longer than timeoutMs.
bool IndiTestClient::ConnectDevice(const std::string& device, int timeoutMs) {
  if (!WaitDefined(device, "CONNECTION", timeoutMs)) return false;
  if (!SetSwitch(device, "CONNECTION", "CONNECT")) return false;
  return WaitFor(
      device, "CONNECTION",
      [](const Prop& p) {
        // Both tests are needed, since Ok can also describe a disconnected device. The values in p
        // come from the server's messages through Record, so the switch just set locally does not
        // count as the answer.
        auto it = p.switches.find("CONNECT");
        return p.state == IPS_OK && it != p.switches.end() && it->second;
      },
      timeoutMs);
}

void IndiTestClient::ReceiveBlobs(const std::string& device) {
  // A server sends no BLOBs until a client asks, so call this before starting an exposure. B_ALSO
  // keeps the other messages coming on the same connection.
  setBLOBMode(B_ALSO, device.c_str(), nullptr);
}

std::optional<IndiTestClient::Blob> IndiTestClient::WaitBlob(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !blobs_.empty(); })) {
    return std::nullopt;
  }
  // The lock is still held after the wait, so no other caller can take the front entry between the
  // check and the pop.
  Blob b = std::move(blobs_.front());
  blobs_.pop_front();
  return b;
}

size_t IndiTestClient::BlobsQueued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return blobs_.size();
}

void IndiTestClient::ClearBlobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  blobs_.clear();
}

std::vector<std::string> IndiTestClient::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}
