"""Throwaway signing material for the signing tests: a code-signing certificate under its
own authority, a timestamp authority under another, and an unrelated authority, all made
with openssl in a folder of the caller's.
"""

import os
import subprocess


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def openssl(*args, cwd):
    result = run(["openssl", *args], cwd=cwd)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed:\n{result.stdout}")


def make_authority(folder, stem, common_name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
            "-keyout", f"{stem}-ca.key", "-out", f"{stem}-ca.pem", "-subj", f"/CN={common_name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_leaf(folder, stem, authority, common_name, extensions):
    with open(os.path.join(folder, f"{stem}.ext"), "w") as file:
        file.write("basicConstraints=critical,CA:FALSE\n"
                   "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n" + extensions)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", f"{stem}.key",
            "-out", f"{stem}.csr", "-subj", f"/CN={common_name}", cwd=folder)
    openssl("x509", "-req", "-in", f"{stem}.csr", "-CA", f"{authority}-ca.pem",
            "-CAkey", f"{authority}-ca.key", "-CAcreateserial", "-sha256", "-days", "1",
            "-extfile", f"{stem}.ext", "-out", f"{stem}.pem", cwd=folder)


def make_signing_authorities(folder):
    """Makes the certificates and keys in folder; returns the signing settings (the
    names scripts/sign and `quillora pack` read) that use them, with the timestamp
    authority of osslsigncode's own."""
    make_authority(folder, "code", "Quillora Test Code CA")
    make_leaf(folder, "signer", "code", "Quillora Test Signer",
              "keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    make_authority(folder, "time", "Quillora Test Time CA")
    make_leaf(folder, "tsa", "time", "Quillora Test Timestamp Authority",
              "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n")
    make_authority(folder, "other", "Some Other CA")
    with open(os.path.join(folder, "tsa-chain.pem"), "w") as chain:
        for part in ("tsa.pem", "time-ca.pem"):
            with open(os.path.join(folder, part)) as file:
                chain.write(file.read())
    return {
        "QUILLORA_SIGNING_CERTIFICATE": os.path.join(folder, "signer.pem"),
        "QUILLORA_SIGNING_KEY": os.path.join(folder, "signer.key"),
        "QUILLORA_TSA_CERTIFICATE": os.path.join(folder, "tsa-chain.pem"),
        "QUILLORA_TSA_KEY": os.path.join(folder, "tsa.key"),
    }
