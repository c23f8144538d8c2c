#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "quorin/iec61850/association.hpp"
#include "quorin/iec61850/control.hpp"
#include "quorin/iec61850/model.hpp"

namespace quorin::iec61850 {

class ControlObject;
class ReportBlock;

// A client, as report blocks and control objects see it.
struct Peer {
  std::string address;
  Association association;
};

// The program behind a server. A control object is its data object under the constraint CO.
class ServerListener {
 public:
  struct Outcome {
    enum { kDone, kPending, kRefused } state = kDone;
    AddCause cause = AddCause::kUnknown;  // of a refusal
  };

  virtual ~ServerListener() = default;

  virtual void OnPasswordChecked(bool accepted) = 0;
  // Whether the object can be selected and operated at all.
  virtual bool CheckControl(const Variable& object) = 0;
  // A pending operate keeps the object busy until Server::FinishControl is called, which must be from outside this
  // call.
  virtual Outcome Operate(const Variable& object, const ControlRequest& request) = 0;
};

struct ServerSettings {
  std::string vendor;
  std::string model;
  std::string revision;
  std::optional<std::string> password;
  // Bytes of waiting reports, for each control block.
  std::size_t buffered_size = 0;
  std::size_t unbuffered_size = 0;
};

// An IEC 61850 server: what its connections share. The model, the clock and the listener outlive it.
class Server {
 public:
  struct Assignment {
    Variable* attribute = nullptr;
    Value value;  // of the attribute's type; see Convert
    bool triggers_reports = true;
  };

  Server(Model& model, ServerSettings settings, Clock& clock, ServerListener& listener);
  ~Server();

  // Changes simple attributes as one step: no report shows some of the changes without the others.
  void Update(const std::vector<Assignment>& assignments);
  void FinishControl(const Variable& object, std::optional<AddCause> failure);
  void Wake();

 private:
  friend class ServerConnection;

  struct Membership {
    const DataSet* data_set;
    std::uint32_t index;
  };

  void AddControlObjects(Variable& object, Variable* configuration);
  bool Authenticate(const std::optional<std::string>& password);
  void AppendRead(Bytes& out, const Variable& variable, Peer& peer);
  WriteError Write(Variable& variable, const Value& value, Peer& peer);
  const std::vector<std::string>& VariableNames(const Variable& domain);
  void SendWaiting();
  void Forget(const Peer& peer);

  Model& model_;
  ServerSettings settings_;
  Clock& clock_;
  ServerListener& listener_;
  std::map<const Variable*, std::unique_ptr<ReportBlock>> report_blocks_;
  std::map<const Variable*, std::unique_ptr<ControlObject>> control_objects_;
  std::unordered_multimap<const Variable*, Membership> memberships_;
  std::map<const Variable*, std::vector<std::string>> variable_names_;  // by domain, made when first asked for
  std::vector<ControlObject*> operated_;                                // by the request in hand
};

// One client's connection, which answers its MMS requests. Destroying it frees what the client held.
class ServerConnection {
 public:
  ServerConnection(Server& server, Wire& wire, std::string address);
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
  ~ServerConnection() { server_.Forget(peer_); }

  void Receive(ByteView bytes) { peer_.association.Receive(bytes); }
  // To be called when the wire is no longer congested.
  void Resume() { server_.SendWaiting(); }
  bool associated() const { return peer_.association.open(); }

 private:
  void OnPdu(ByteView bytes);
  Bytes Answer(const mms::Confirmed& request);
  Bytes GetNameList(ByteView content);
  Bytes GetType(ByteView content);
  Bytes GetMembers(ByteView content);
  Bytes Read(ByteView content);
  Bytes Write(ByteView content);
  void AppendRead(Bytes& out, const mms::VariableSpec& spec);
  const std::vector<mms::VariableSpec>& Variables(const mms::Access& access) const;

  Server& server_;
  Peer peer_;
};

}  // namespace quorin::iec61850
