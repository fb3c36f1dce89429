/*
 * Checks the text codecs, the handling of typed codes and the encryption against fixed vectors,
 * exact lengths and exact error texts. The later tests build on the earlier pieces: a code is
 * derived into a wrapping key, the team key is sealed under it with kind, team and key id as
 * additional data, and the blob travels as base64url text. Where a test needs a known nonce or a
 * failing random source, it replaces the randomness for its own scope. The German error texts are
 * compared literally, so a change of wording in the header shows up here.
 */
#include "archive/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive_test_support.h"

namespace plappino::archive {
namespace {

std::string text_of(const Bytes& bytes) { return std::string(as_text(bytes)); }

TEST(Codecs, Base32FromRfc4648AndCodeLengths) {
  // The codec writes no "=" padding. "f" is the 8 bits 01100110: the first five give 12, "M", the
  // other three are filled up with zeros to 11000, 24, "Y".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "MY"},           {"fo", "MZXQ"},           {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(base32_encode(as_bytes(in)), out) << in;
  // 80 bits make exactly 16 groups of five ones, and 31 is the last letter of the alphabet, "7".
  EXPECT_EQ(base32_encode(Bytes(10, 0xff)), std::string(16, '7'));
  EXPECT_EQ(base32_encode(Bytes(20, 0)).size(), 32u);
}

TEST(Codecs, Base64UrlRoundTripsAndDecodesOnlyTheCanonicalForm) {
  // The last pair reaches both characters in which base64url differs from plain base64: fb ff
  // splits into 62, 63 and 60, written "-", "_" and "8".
  const std::pair<std::string_view, std::string_view> encoded[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"},
  };
  for (auto [in, out] : encoded) {
    EXPECT_EQ(encode_base64url(as_bytes(in)), out);
    auto decoded = decode_base64url(out);
    ASSERT_TRUE(decoded) << out;
    EXPECT_EQ(text_of(*decoded), in);
  }
  EXPECT_EQ(encode_base64url(Bytes(32, 7)).size(), 43u);
  EXPECT_EQ(encode_base64url(Bytes(16, 7)).size(), 22u);

  // Padding, the plain base64 alphabet, lengths that leave a single character over, leftover bits
  // that are not zero, a space and non-ASCII text. "Zh" would decode to the same byte as "Zg" if
  // its last four bits, 0001, were ignored.
  for (std::string_view bad : {"Zg==", "Zm8=", "Zm+v", "Zm/v", "Z", "Zm9vY", "Zh", "Zm9", "Zm 9v", "Zm9\xc3\xa4"})
    EXPECT_EQ(decode_base64url(bad), std::unexpected(std::string("Ungültige Daten."))) << bad;
}

TEST(Codes, GroupAndNormalise) {
  EXPECT_EQ(group_code("ABCDEFGHIJKLMNOP"), "ABCD-EFGH-IJKL-MNOP");
  // 32 characters make eight groups with seven dashes between them: 39.
  EXPECT_EQ(group_code(std::string(32, 'A')).size(), 39u);
  EXPECT_EQ(group_code("ABCDEF"), "ABCD-EF");
  EXPECT_EQ(group_code(""), "");

  // White space goes beyond ASCII (U+3000, U+00A0), but upper-casing does not: "ä" and "ß" pass
  // unchanged, as does the 9, which has no letter to stand for.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  abcd-efgh ijkl-mnop", "ABCDEFGHIJKLMNOP"},
      {"AB\u3000CD\u00a0EF\tGH\n", "ABCDEFGH"},
      {"oib018", "OIBOIB"},
      {"9\u00e4\u00df", "9\u00e4\u00df"},
      {"", ""},
  };
  for (auto [typed, normal] : cases) EXPECT_EQ(normalise_code(typed), normal) << typed;
  EXPECT_EQ(normalise_code(group_code("ABCDEFGHIJKLMNOP")), "ABCDEFGHIJKLMNOP");
}

TEST(Codes, GeneratedCodesHaveTheirLengthsAndNeedRandomness) {
  EXPECT_EQ(new_pairing_code()->size(), 16u);
  EXPECT_EQ(new_recovery_key()->size(), 32u);
  EXPECT_EQ(new_team_key()->size(), 32u);
  // Held in a variable so that it lasts until the end of the test; the lengths above are taken
  // while randomness still works.
  auto none = no_randomness();
  const std::unexpected<std::string> no_random("Kein Zufall verfügbar.");
  EXPECT_EQ(new_pairing_code(), no_random);
  EXPECT_EQ(new_recovery_key(), no_random);
  EXPECT_EQ(new_team_key(), no_random);
  // The key has a valid length, so the failure comes from drawing the nonce.
  EXPECT_EQ(encrypt_blob(Bytes(32), as_bytes("x"), {}), no_random);
}

TEST(Crypto, HkdfMatchesRfc5869FirstCase) {
  const Bytes salt = from_hex("000102030405060708090a0b0c");
  const Bytes info = from_hex("f0f1f2f3f4f5f6f7f8f9");
  // 42 bytes exceed one SHA-256 output of 32, so the expand step has to chain a second block. The
  // salt starts with a zero byte, so its length must come from the view and not from a terminator.
  auto okm = hkdf_sha256(Bytes(22, 0x0b), as_text(salt), as_text(info), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(*okm, from_hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

TEST(Crypto, AesGcmMatchesAKnownVector) {
  const Bytes key = from_hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const Bytes nonce = from_hex("cafebabefacedbaddecaf888");
  const Bytes plaintext = from_hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
      "57ba637b39");
  const Bytes aad = from_hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  // The blob is put together by hand in its stored order: format byte 01, the nonce, then
  // ciphertext and tag. 60 bytes of plaintext give 60 + 29 = 89 bytes.
  Bytes blob = from_hex("01cafebabefacedbaddecaf888");
  const Bytes sealed = from_hex(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
      "0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b");
  blob.insert(blob.end(), sealed.begin(), sealed.end());

  ScopedRandom fixed_nonce([&](std::span<std::uint8_t> out) {
    // Copies as many bytes as the caller asks for, so a request must not exceed the 12 bytes of
    // the nonce.
    std::copy_n(nonce.begin(), out.size(), out.begin());
    return true;
  });
  EXPECT_EQ(encrypt_blob(key, plaintext, aad), blob);
  EXPECT_EQ(decrypt_blob(key, blob, aad), plaintext);
  Bytes altered = blob;
  // Byte 20 is the eighth byte of ciphertext, after 1 + 12 bytes in front of it. One flipped bit
  // is enough for the tag to fail.
  altered[20] ^= 1;
  EXPECT_EQ(decrypt_blob(key, altered, aad), std::unexpected(std::string("Passt nicht.")));
}

TEST(Crypto, BlobsAreFreshAndCheckTheirKey) {
  const Bytes key(32, 9);
  auto first = encrypt_blob(key, as_bytes("Protokoll"), build_aad({"item"}));
  auto second = encrypt_blob(key, as_bytes("Protokoll"), build_aad({"item"}));
  ASSERT_TRUE(first && second);
  // GCM does not pad: 9 bytes of text plus the overhead of 29.
  EXPECT_EQ(first->size(), 9 + 29u);
  // Same key, text and additional data, so the difference comes from the fresh nonce.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(encrypt_blob(Bytes(31), as_bytes("x"), {}), std::unexpected(std::string("Schlüssel ungültig.")));
}

TEST(Crypto, AadJoinsPartsBehindTheVersionText) {
  EXPECT_EQ(text_of(build_aad({"item", "t|1", "r", "meeting"})), "plappino-archive-v1|item|t|1|r|meeting");
  EXPECT_EQ(text_of(wrap_aad("pair", "t", 7)), "plappino-archive-v1|pair|t|7");
  EXPECT_EQ(text_of(wrap_aad("Pair", "t", 0)), "plappino-archive-v1|recovery|t|0");
}

TEST(Crypto, WrappedKeyOpensOnlyWithEverythingItWasMadeWith) {
  const Bytes team_key = *new_team_key();
  const std::string code = "ABCDEFGHIJKLMNOP";
  auto wrapped = wrap_team_key(team_key, code, "pair", "team-1", 3);
  ASSERT_TRUE(wrapped);
  // 32 + 29 = 61 bytes are 488 bits, which need 82 characters of six bits.
  EXPECT_EQ(wrapped->size(), 82u);
  EXPECT_EQ(unwrap_team_key(*wrapped, code, "pair", "team-1", 3), team_key);

  // Each call changes one input. Kind and team enter both the wrapping key and the additional
  // data, the code only the wrapping key, the key id only the additional data; the caller sees the
  // same text in each case.
  const std::unexpected<std::string> mismatch("Passt nicht.");
  EXPECT_EQ(unwrap_team_key(*wrapped, code, "recovery", "team-1", 3), mismatch);
  EXPECT_EQ(unwrap_team_key(*wrapped, code, "pair", "team-2", 3), mismatch);
  EXPECT_EQ(unwrap_team_key(*wrapped, code, "pair", "team-1", 4), mismatch);
  EXPECT_EQ(unwrap_team_key(*wrapped, "ABCDEFGHIJKLMNOQ", "pair", "team-1", 3), mismatch);

  // Fails while decoding, before a key is tried, hence the other text.
  EXPECT_EQ(unwrap_team_key(*wrapped + "=", code, "pair", "team-1", 3),
            std::unexpected(std::string("Ungültige Daten.")));
}

TEST(Crypto, UnwrapChecksFormatAndKeyLength) {
  const std::string code = "ABCDEFGHIJKLMNOP";
  const Bytes wrapping_key = *derive_wrapping_key(code, "pair", "t");
  // One byte below the overhead of 29, with a correct format byte, so the length alone is refused.
  Bytes short_blob(28, 0);
  short_blob[0] = 1;
  EXPECT_EQ(unwrap_team_key(encode_base64url(short_blob), code, "pair", "t", 1),
            std::unexpected(std::string("Unbekanntes Format.")));
  Bytes other_format = *encrypt_blob(wrapping_key, Bytes(32), wrap_aad("pair", "t", 1));
  other_format[0] = 2;
  EXPECT_EQ(unwrap_team_key(encode_base64url(other_format), code, "pair", "t", 1),
            std::unexpected(std::string("Unbekanntes Format.")));

  // These blobs are sealed correctly and their tags match; what refuses them is the length check
  // on the opened key.
  for (std::size_t length : {0u, 31u, 33u}) {
    const Bytes blob = *encrypt_blob(wrapping_key, Bytes(length, 5), wrap_aad("pair", "t", 1));
    EXPECT_EQ(unwrap_team_key(encode_base64url(blob), code, "pair", "t", 1),
              std::unexpected(std::string("Schlüssel ungültig.")))
        << length;
  }
}

TEST(Crypto, DerivationsSeparateKindsTeamsAndCodes) {
  const auto pair = *derive_wrapping_key("CODE", "pair", "t");
  EXPECT_EQ(pair.size(), 32u);
  EXPECT_NE(pair, *derive_wrapping_key("CODE", "recovery", "t"));
  EXPECT_NE(pair, *derive_wrapping_key("CODE", "pair", "u"));
  EXPECT_EQ(derive_wrapping_key("", "pair", "t")->size(), 32u) << "an empty code still derives";
  auto id = pair_id("ABCDEFGHIJKLMNOP", "t");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 22u);
  EXPECT_EQ(*id, *pair_id("ABCDEFGHIJKLMNOP", "t"));
  EXPECT_NE(*id, *pair_id("ABCDEFGHIJKLMNOP", "u"));
}

}  // namespace
}  // namespace plappino::archive
