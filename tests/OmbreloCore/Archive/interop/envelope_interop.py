#!/usr/bin/python3
"""An independent reader and writer of the password envelope, built only from Python's hashlib and the
cryptography package's AES-GCM, for checking that the application's envelopes follow the format.

    envelope_interop.py open ENVELOPE PASSWORD_HEX OUT   writes the opened archive to OUT
    envelope_interop.py seal ARCHIVE PASSWORD_HEX OUT    writes a new envelope to OUT

The password is given as the hex of its UTF-8 bytes, so no shell or locale touches it."""

import base64
import binascii
import hashlib
import json
import os
import sys
import unicodedata

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

KIND = "ombriai_encrypted_archive"
CONTENT_TYPE = "application/vnd.ombriai.archive+json"
ENCRYPTION = "aes-256-gcm"
KEY_DERIVATION = "pbkdf2-hmac-sha256"
KEYS = {"schema_version", "kind", "content_type", "encryption", "key_derivation",
        "key_derivation_iterations", "salt", "sealed_payload"}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def password_bytes(hex_text):
    # The format derives from the NFC form of the password, encoded as UTF-8.
    return unicodedata.normalize("NFC", bytes.fromhex(hex_text).decode("utf-8")).encode("utf-8")


def key_for(password, salt, iterations):
    return hashlib.pbkdf2_hmac("sha256", password, salt, iterations, 32)


def associated_data(header):
    lines = [str(header["schema_version"]), header["kind"], header["content_type"], header["encryption"],
             header["key_derivation"], str(header["key_derivation_iterations"]), header["salt"]]
    return "\n".join(lines).encode("utf-8")


def strict_base64(text):
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError):
        fail("not strict Base64")


def open_envelope(path, password_hex, out_path):
    raw = open(path, "rb").read()
    header = json.loads(raw.decode("utf-8"))
    if set(header) != KEYS:
        fail("members are %s" % sorted(header))
    if b"application\\/vnd.ombriai.archive+json" not in raw:
        fail("slashes are not escaped")
    expected = {"schema_version": 1, "kind": KIND, "content_type": CONTENT_TYPE, "encryption": ENCRYPTION,
                "key_derivation": KEY_DERIVATION}
    for key, value in expected.items():
        if header[key] != value:
            fail("%s is %r" % (key, header[key]))
    iterations = header["key_derivation_iterations"]
    if not 100_000 <= iterations <= 1_000_000:
        fail("iterations %d" % iterations)
    salt = strict_base64(header["salt"])
    sealed = strict_base64(header["sealed_payload"])
    if len(salt) != 16 or len(header["salt"]) != 24 or len(sealed) < 28:
        fail("sizes")
    key = key_for(password_bytes(password_hex), salt, iterations)
    nonce, ciphertext_and_tag = sealed[:12], sealed[12:]
    archive = AESGCM(key).decrypt(nonce, ciphertext_and_tag, associated_data(header))
    open(out_path, "wb").write(archive)


def seal_archive(path, password_hex, out_path):
    archive = open(path, "rb").read()
    salt = os.urandom(16)
    nonce = os.urandom(12)
    header = {"schema_version": 1, "kind": KIND, "content_type": CONTENT_TYPE, "encryption": ENCRYPTION,
              "key_derivation": KEY_DERIVATION, "key_derivation_iterations": 310_000,
              "salt": base64.b64encode(salt).decode("ascii")}
    key = key_for(password_bytes(password_hex), salt, header["key_derivation_iterations"])
    sealed = nonce + AESGCM(key).encrypt(nonce, archive, associated_data(header))
    header["sealed_payload"] = base64.b64encode(sealed).decode("ascii")
    open(out_path, "w", encoding="utf-8").write(json.dumps(header, indent=2, sort_keys=True))


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("open", "seal"):
        fail(__doc__)
    (open_envelope if sys.argv[1] == "open" else seal_archive)(*sys.argv[2:])
