/*
 * Opens an NSS certificate database read-only, lists the user certificates in it, finds their
 * private keys, builds their chains and signs raw bytes with them. The constructor tries the given
 * directory, then the default one. identityCertificates lists once, with a prompt that never asks,
 * and caches duplicated certificates beside an equal-length vector of keys that starts null.
 * keyType, chain and signRaw take an index into that list and throw until it exists. keyType looks
 * up and caches the key with the caller's prompt, and signRaw goes through it. askPassword reaches
 * the prompt through the PromptContext that NSS hands back, counting retries and recording a
 * refusal that callers turn into a cancelled Failure.
 */
#include "platform/NSSIdentityStore.h"

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secmod.h>

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include "platform/Log.h"

#include <cstdlib>

namespace {

// A wrong password is asked again at most this many times before NSS is told to give up.
constexpr int kMaxPasswordRetries = 3;

// What NSS's password callback works with: the caller's prompt, and what happened to it.
struct PromptContext {
    PasswordPrompt prompt;
    bool silent = false;  // listing never asks
    bool refused = false;
    int retries = 0;
};

extern "C" char* askPassword(PK11SlotInfo* slot, PRBool retry, void* arg) {
    auto* context = static_cast<PromptContext*>(arg);
    // A silent or missing context answers no password, so listing never shows a prompt.
    if (!context || context->silent) return nullptr;
    // The retry count starts at zero for each lookup. The first ask is not a retry, so with 3 the
    // prompt runs at most four times, and the fourth retry is refused.
    if (retry && ++context->retries > kMaxPasswordRetries) {
        context->refused = true;
        return nullptr;
    }
    std::optional<std::string> password;
    if (context->prompt) {
        const char* token = PK11_GetTokenName(slot);
        // The internal token is shown under internalTokenName rather than its NSS name, and a
        // token with no name shows as empty.
        const std::string name = PK11_IsInternal(slot) ? internalTokenName : token ? token : "";
        try {
            // An exception from the prompt cannot cross this C callback, so it counts as a
            // refusal.
            password = context->prompt(name, retry == PR_TRUE);
        } catch (...) {
            password.reset();
        }
    }
    if (!password) {
        context->refused = true;
        return nullptr;
    }
    // NSS wipes its copy once it has logged in; ours goes now.
    char* copy = PORT_Strdup(password->c_str());
    // Wipes the std::string's buffer before it is freed.
    explicit_bzero(password->data(), password->size());
    return copy;
}

std::vector<std::uint8_t> bytesOf(const SECItem& item) {
    return std::vector<std::uint8_t>(item.data, item.data + item.len);
}

}  // namespace

// Logs the raw code and NSS's text, then gives a Spanish phrase for the user. Codes without their
// own phrase keep the number, e.g. "(-8000)".
std::string NSSIdentityStore::describeError(int code) {
    const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
    Log::write("Error del almacén de certificados " + std::to_string(code) + ": " +
               (text && *text ? text : "sin descripción"));
    switch (code) {
    case SEC_ERROR_BAD_PASSWORD:
    case SEC_ERROR_INVALID_PASSWORD:
        return "la contraseña del almacén de certificados no es correcta.";
    case SEC_ERROR_TOKEN_NOT_LOGGED_IN:
        return "hay que escribir la contraseña del almacén de certificados para usar la clave.";
    case SEC_ERROR_NO_TOKEN:
    case SEC_ERROR_NO_MODULE:
    case SEC_ERROR_PKCS11_DEVICE_ERROR:
        return "la tarjeta o el dispositivo del certificado no está conectado o no responde.";
    case SEC_ERROR_INVALID_KEY:
    case SEC_ERROR_INADEQUATE_KEY_USAGE:
    case SEC_ERROR_UNSUPPORTED_KEYALG:
        return "la clave del certificado no se puede usar para firmar.";
    case SEC_ERROR_NO_KEY:
        return "el almacén de certificados no tiene la clave privada de este certificado.";
    case SEC_ERROR_NOT_INITIALIZED:
    case SEC_ERROR_LIBRARY_FAILURE:
        return "el almacén de certificados no está disponible.";
    default:
        return "el almacén de certificados ha devuelto un error (" + std::to_string(code) + ").";
    }
}

// certificates and keys are parallel by index. A key stays null until keyType finds it, and each
// non-null entry is destroyed with the store.
struct NSSIdentityStore::State {
    NSSInitContext* context = nullptr;
    PromptContext prompt;
    PromptContext silentPrompt;
    bool listed = false;
    std::vector<CERTCertificate*> certificates;
    std::vector<SECKEYPrivateKey*> keys;

    // Throws std::out_of_range both before listing and for an index past the list.
    CERTCertificate* certificate(std::size_t index) {
        if (!listed) throw std::out_of_range("identity store not listed");
        return certificates.at(index);
    }
};

// Uses HOME, else the password entry. When neither gives a directory, the result is the relative
// path ".pki/nssdb".
std::filesystem::path NSSIdentityStore::defaultDirectory() {
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && *home) {
        base = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        base = entry->pw_dir;
    }
    return std::filesystem::path(base) / ".pki" / "nssdb";
}

NSSIdentityStore::NSSIdentityStore(const std::optional<std::filesystem::path>& directory,
                                   PasswordPrompt prompt)
    : state_(std::make_unique<State>()) {
    state_->prompt.prompt = std::move(prompt);
    state_->silentPrompt.silent = true;
    PK11_SetPasswordFunc(askPassword);

    // A spec already starting with "sql:" goes to NSS unchecked. A plain path must be an existing
    // directory, or no context is opened.
    auto open = [](const std::filesystem::path& dir) -> NSSInitContext* {
        std::error_code ec;
        std::string text = dir.string();
        bool prefixed = text.rfind("sql:", 0) == 0;
        if (!prefixed && !std::filesystem::is_directory(dir, ec)) return nullptr;
        NSSInitParameters parameters{};
        parameters.length = sizeof(parameters);
        std::string spec = prefixed ? text : "sql:" + text;
        return NSS_InitContext(spec.c_str(), "", "", SECMOD_DB, &parameters,
                               NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_PK11RELOAD);
    };
    if (directory) state_->context = open(*directory);
    // The default directory is also tried when the given one could not be opened.
    if (!state_->context) state_->context = open(defaultDirectory());
}

NSSIdentityStore::~NSSIdentityStore() {
    for (auto* key : state_->keys)
        if (key) SECKEY_DestroyPrivateKey(key);
    for (auto* certificate : state_->certificates) CERT_DestroyCertificate(certificate);
    if (state_->context) NSS_ShutdownContext(state_->context);
}

std::vector<IdentityStore::Bytes> NSSIdentityStore::identityCertificates() {
    if (!state_->context) throw Unavailable("NSS database unavailable");
    if (!state_->listed) {
        // Runs only on the first call, so later calls return the same certificates at the same
        // indexes.
        CERTCertList* list = PK11_ListCerts(PK11CertListUser, &state_->silentPrompt);
        if (!list) throw Unavailable("NSS certificate listing failed");
        for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
             node = CERT_LIST_NEXT(node)) {
            state_->certificates.push_back(CERT_DupCertificate(node->cert));
        }
        CERT_DestroyCertList(list);
        state_->keys.assign(state_->certificates.size(), nullptr);
        state_->listed = true;
    }
    std::vector<Bytes> result;
    result.reserve(state_->certificates.size());
    for (auto* certificate : state_->certificates) result.push_back(bytesOf(certificate->derCert));
    return result;
}

std::optional<IdentityStore::KeyType> NSSIdentityStore::keyType(std::size_t index) {
    CERTCertificate* certificate = state_->certificate(index);
    SECKEYPrivateKey*& key = state_->keys.at(index);
    if (!key) {
        // Reset for each lookup, so a refusal or retries from an earlier call do not carry over.
        state_->prompt.refused = false;
        state_->prompt.retries = 0;
        key = PK11_FindKeyByAnyCert(certificate, &state_->prompt);
        if (!key) {
            // A refused password becomes a cancelled Failure; no key without a refusal gives
            // nothing.
            if (state_->prompt.refused) throw Failure("password refused", true);
            return std::nullopt;
        }
    }
    switch (SECKEY_GetPrivateKeyType(key)) {
    case rsaKey: return KeyType::rsa;
    case ecKey: return KeyType::ec;
    default: return KeyType::other;
    }
}

std::vector<IdentityStore::Bytes> NSSIdentityStore::chain(std::size_t index) {
    CERTCertificate* certificate = state_->certificate(index);
    std::vector<Bytes> result;
    if (CERTCertificateList* list =
            CERT_CertChainFromCert(certificate, certUsageEmailSigner, PR_TRUE)) {
        for (int i = 0; i < list->len; ++i) result.push_back(bytesOf(list->certs[i]));
        CERT_DestroyCertificateList(list);
    }
    // When NSS builds no chain, the result is the certificate alone.
    if (result.empty()) result.push_back(bytesOf(certificate->derCert));
    return result;
}

IdentityStore::Bytes NSSIdentityStore::signRaw(std::size_t index, const Bytes& input) {
    // keyType finds the key, asking for the password if needed. No key becomes the NO_KEY message.
    if (!keyType(index)) throw Failure(describeError(SEC_ERROR_NO_KEY), false);
    SECKEYPrivateKey* key = state_->keys.at(index);
    // Reset again because signing may ask for the password once more.
    state_->prompt.refused = false;
    state_->prompt.retries = 0;
    int length = PK11_SignatureLen(key);
    if (length <= 0) throw Failure(describeError(PORT_GetError()), false);
    Bytes signature(static_cast<std::size_t>(length));
    SECItem out{siBuffer, signature.data(), static_cast<unsigned int>(signature.size())};
    // Copied because SECItem points at mutable bytes while the input is const.
    Bytes data = input;
    SECItem in{siBuffer, data.data(), static_cast<unsigned int>(data.size())};
    if (PK11_Sign(key, &out, &in) != SECSuccess) {
        PRErrorCode code = PORT_GetError();
        // A refusal or a password error counts as cancelled, so callers can tell it from other
        // failures.
        bool cancelled = state_->prompt.refused || code == SEC_ERROR_BAD_PASSWORD ||
                         code == SEC_ERROR_TOKEN_NOT_LOGGED_IN;
        throw Failure(describeError(code), cancelled);
    }
    // PK11_SignatureLen gives room for the longest signature; out.len is what was written.
    signature.resize(out.len);
    return signature;
}
