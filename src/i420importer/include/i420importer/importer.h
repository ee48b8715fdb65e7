// Common base of the per-user forwarders into the SDK's fake capturers.
#ifndef I420IMPORTER_IMPORTER_H_
#define I420IMPORTER_IMPORTER_H_

class Importer {
 public:
  virtual ~Importer() = default;
};

#endif  // I420IMPORTER_IMPORTER_H_
