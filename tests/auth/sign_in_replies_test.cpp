/*
 * Checks the pure sign-in functions that turn Microsoft identity, Xbox Live and profile replies
 * into values or user-facing texts, and that build the request bodies sent to those services. Each
 * test feeds fixed JSON or strings and compares the result exactly, so the tables spell out which
 * reply shapes succeed, which fall back to defaults, and which yield which error text. The failure
 * helper flattens any result into one string, so success rows and error rows can share a table.
 */
#include <gtest/gtest.h>

#include "auth/device_code.hpp"
#include "auth/replies.hpp"
#include "auth/xbox.hpp"

namespace korvanta {
namespace {

// A successful result becomes the fixed text "no failure", so a row that expects an error fails
// with a readable mismatch instead of calling error() on a value.
std::string failure(const auto& result) { return result ? std::string("no failure") : result.error(); }

TEST(SignInReplies, ErrorTextsOfTheIdentityPlatform) {
  // Shared by two rows: the AADSTS7000218 code and the bare phrase about a public client both lead
  // to this same advice.
  const std::string public_flows =
      "Turn on \"Allow public client flows\" for your Azure app (Authentication page), then try again.";
  // Known codes are mapped to fixed advice wherever they appear in the text. Any other text is cut
  // at its first line break, whether \r or \n, so text that starts with a line break yields an
  // empty message.
  const std::pair<std::string, std::string> cases[] = {
      {"AADSTS700016: Application with identifier 'x' was not found", "That Azure client ID wasn't found. Check it in Settings."},
      {"Trace: AADSTS7000218: The request body must contain client_assertion", public_flows},
      {"not allowed for a public client here", public_flows},
      {"AADSTS9002313: Invalid request.\r\nTrace ID: ef14", "AADSTS9002313: Invalid request."},
      {"first\nsecond", "first"},
      {"one line", "one line"},
      {"", ""},
      {"\nlater", ""},
  };
  // The streamed input names the failing row, since the loop reports every mismatch under the same
  // source location.
  for (const auto& [text, message] : cases) EXPECT_EQ(sign_in_error_text(text), message) << text;
}

TEST(SignInReplies, MissingFieldsAndForms) {
  EXPECT_EQ(*json_str_field(Json{{"a", "x"}}, "a"), "x");
  // Every shape that is not an object holding a string at the key gives the same text: a number
  // value, a missing key, an array, null or a bare string.
  for (const Json& reply : {Json{{"a", 5}}, Json::object(), Json::array({"a"}), Json(nullptr), Json("a")})
    EXPECT_EQ(json_str_field(reply, "a").error(), "Unexpected response from Microsoft (missing a).") << reply.dump();

  // The device-code request body takes the client id as given and always adds the same scope.
  EXPECT_EQ(device_code_request_body("cid"), "client_id=cid&scope=XboxLive.signin+offline_access");
  // The device code is form-encoded: '/', '+', '=' and '&' are percent-escaped, and the space
  // becomes '+'.
  EXPECT_EQ(poll_request_body("cid", "DA/b+c=d&e f"),
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=cid&device_code=DA%2Fb%2Bc%3Dd%26e+f");
  // In the refresh token, '.', '-', '*' and '_' stay as they are, while '~' becomes %7E and each
  // byte of the non-ASCII character is escaped. The outer spaces become '+' and are not trimmed.
  EXPECT_EQ(refresh_request_body("cid", " M.R3_BAY.-*~\xC3\xA9 "),
            "grant_type=refresh_token&client_id=cid&refresh_token=+M.R3_BAY.-*%7E%C3%A9+&scope=XboxLive.signin+offline_access");

  // White space is stripped from both ends, covering ASCII characters and several multi-byte UTF-8
  // space characters alike.
  EXPECT_EQ(trim_client_id(" \t\xC2\xA0\xE3\x80\x80 abc-def \n\xE2\x80\xA9"), "abc-def");
  // Only the ends are trimmed; white space inside the id stays.
  EXPECT_EQ(trim_client_id("a b"), "a b");
  EXPECT_EQ(trim_client_id(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // a zero-width space is no white space
  // An id made only of white space trims to the empty string.
  EXPECT_EQ(trim_client_id("   "), "");
}

TEST(SignInReplies, DeviceCodeStartReply) {
  const Json full = Json::parse(R"({"user_code":"FRWQDE7YL","device_code":"DC","verification_uri":"https://microsoft.com/devicelogin","expires_in":900,"interval":5,"message":"m"})");
  // The info JSON renames the fields to camelCase in a fixed order and leaves out the reply's
  // message field.
  EXPECT_EQ(to_compact_json(device_code_info_json(*read_device_code_reply(full))),
            R"({"deviceCode":"DC","userCode":"FRWQDE7YL","verificationUri":"https://microsoft.com/devicelogin","interval":5,"expiresIn":900})");

  struct Case {
    Json reply;
    std::string uri;
    std::uint64_t interval, expires_in;
  };
  // Missing or unusable fields fall back to the link URI, an interval of 5 and an expiry of 900.
  // The number 7.5, the number -1 and a non-string URI are all rejected in favour of those
  // defaults. A string interval also falls back, but the largest uint64 expiry is kept unchanged.
  // An interval of 0 is accepted rather than replaced.
  const Case defaults[] = {
      {Json{{"device_code", "d"}, {"user_code", "u"}}, "https://www.microsoft.com/link", 5, 900},
      {Json{{"device_code", "d"}, {"user_code", "u"}, {"interval", 7.5}, {"expires_in", -1}, {"verification_uri", 3}},
       "https://www.microsoft.com/link", 5, 900},
      {Json{{"device_code", "d"}, {"user_code", "u"}, {"interval", "7"}, {"expires_in", 18446744073709551615ull}},
       "https://www.microsoft.com/link", 5, 18446744073709551615ull},
      {Json{{"device_code", "d"}, {"user_code", "u"}, {"interval", 0}, {"verification_uri", "x"}}, "x", 0, 900},
  };
  for (const auto& c : defaults) {
    auto info = read_device_code_reply(c.reply);
    // ASSERT ends this iteration when a reply is refused, because the following lines dereference
    // info.
    ASSERT_TRUE(info) << c.reply.dump();
    EXPECT_EQ(info->verification_uri, c.uri);
    EXPECT_EQ(info->interval, c.interval) << c.reply.dump();
    EXPECT_EQ(info->expires_in, c.expires_in) << c.reply.dump();
  }

  // An error field with a description wins even when device_code is present, and the description
  // goes through sign_in_error_text. An error field without a description is not reported as such;
  // the required fields are then checked in order, device_code first and then user_code.
  const std::pair<Json, std::string> failures[] = {
      {Json{{"error", "invalid_client"}, {"error_description", "AADSTS700016: no app\r\nTrace"}, {"device_code", "d"}},
       "That Azure client ID wasn't found. Check it in Settings."},
      {Json{{"error", "invalid_client"}}, "Unexpected response from Microsoft (missing device_code)."},
      {Json{{"device_code", "d"}}, "Unexpected response from Microsoft (missing user_code)."},
      {Json::array(), "Unexpected response from Microsoft (missing device_code)."},
  };
  for (const auto& [reply, text] : failures) EXPECT_EQ(failure(read_device_code_reply(reply)), text) << reply.dump();
}

TEST(SignInReplies, PollReplies) {
  // Collapses the outcome variant into one string: the PollFailed text, "slow down" or "pending"
  // for KeepPolling, and "approved" for anything else.
  const auto text_of = [](const Json& reply) -> std::string {
    const auto outcome = read_poll_reply(reply);
    if (const auto* failed = std::get_if<PollFailed>(&outcome)) return failed->text;
    if (const auto* pending = std::get_if<KeepPolling>(&outcome)) return pending->slow_down ? "slow down" : "pending";
    return "approved";
  };
  // Pending and slow_down keep polling, and declined and expired get fixed texts. Any other code
  // uses the first line of its description, or "Sign-in failed." when there is none. Codes are
  // compared case-sensitively, and a non-string error field is not treated as an error at all.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"error", "authorization_pending"}, {"error_description", "AADSTS70016: pending"}}, "pending"},
      {Json{{"error", "slow_down"}}, "slow down"},
      {Json{{"error", "authorization_declined"}}, "Sign-in was declined."},
      {Json{{"error", "expired_token"}}, "The code expired. Try signing in again."},
      {Json{{"error", "bad_verification_code"}}, "Sign-in failed."},
      {Json{{"error", "invalid_grant"}, {"error_description", "AADSTS9002313: Invalid request.\r\nTrace ID"}},
       "AADSTS9002313: Invalid request."},
      {Json{{"error", "Authorization_Pending"}}, "Sign-in failed."},  // compared exactly
      {Json{{"error", 5}}, "approved"},  // read on as a success reply
      {Json{{"access_token", "a"}}, "approved"},
  };
  for (const auto& [reply, text] : cases) EXPECT_EQ(text_of(reply), text) << reply.dump();
}

TEST(SignInReplies, XboxRequestBodies) {
  // The ticket is prefixed with "d=", and the quote inside it comes out JSON-escaped.
  EXPECT_EQ(user_authenticate_body("tok\"en"),
            R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=tok\"en","SiteName":"user.auth.xboxlive.com"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(xsts_authorize_body("UT"),
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["UT"]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  // The identity token joins the user hash and the XSTS token as "XBL3.0 x=<hash>;<token>".
  EXPECT_EQ(login_with_xbox_body("uhs", "XT"), R"({"identityToken":"XBL3.0 x=uhs;XT"})");
}

TEST(SignInReplies, XboxUserAuthenticationReply) {
  // The token comes from Token, and the user hash comes from the uhs string of the first element
  // of DisplayClaims.xui.
  const Json good = Json::parse(R"({"DisplayClaims":{"xui":[{"uhs":"TestXboxUserHash"}]},"Token":"TestToken"})");
  const auto token = read_user_authenticate_reply(good);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->token, "TestToken");
  EXPECT_EQ(token->user_hash, "TestXboxUserHash");

  // Token is checked first, so a missing Token, including a null reply, gives the generic
  // missing-field text. Once Token is present, every failure to reach a string uhs in a non-empty
  // xui array gives the one Xbox Live text.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})", "Unexpected response from Microsoft (missing Token)."},
      {R"(null)", "Unexpected response from Microsoft (missing Token)."},
      {R"({"Token":"t","DisplayClaims":{"xui":[]}})", "Unexpected Xbox Live response."},
      {R"({"Token":"t","DisplayClaims":{"xui":{}}})", "Unexpected Xbox Live response."},
      {R"({"Token":"t","DisplayClaims":[]})", "Unexpected Xbox Live response."},
      {R"({"Token":"t","DisplayClaims":{"xui":["uhs"]}})", "Unexpected Xbox Live response."},
      {R"({"Token":"t","DisplayClaims":{"xui":[{"uhs":1}]}})", "Unexpected Xbox Live response."},
      {R"({"Token":"t"})", "Unexpected Xbox Live response."},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(failure(read_user_authenticate_reply(Json::parse(body))), text) << body;
}

TEST(SignInReplies, XstsRefusals) {
  const std::string refused = "Xbox Live refused the sign-in.";
  // Only an exact integer XErr from a fixed set gets its own text, and two neighbouring codes
  // share one text. Unlisted codes get the generic refusal, and so do string, floating-point and
  // negative XErr values, a missing XErr, and a reply that is not an object.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"XErr":2148916233})", "This Microsoft account has no Xbox profile. Sign in once at xbox.com to create one, then try again."},
      {R"({"XErr":2148916234})", refused},
      {R"({"XErr":2148916235})", "Xbox Live isn't available in your country."},
      {R"({"XErr":2148916236})", "This account needs adult verification on xbox.com."},
      {R"({"XErr":2148916237})", "This account needs adult verification on xbox.com."},
      {R"({"XErr":2148916238})", "This is a child account. An adult needs to add it to a Microsoft family first."},
      {R"({"XErr":2148916239})", refused},
      {R"({"XErr":"2148916233"})", refused},
      {R"({"XErr":2148916233.0})", refused},
      {R"({"XErr":-1})", refused},
      {R"({})", refused},
      {R"([2148916233])", refused},
      {R"(null)", refused},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(xsts_refusal_text(Json::parse(body)), text) << body;
}

TEST(SignInReplies, SkinChoice) {
  // The active skin is the first element whose state is exactly "ACTIVE"; when there is none, the
  // first element is used. skin_url yields a URL only when that element holds a string url.
  const auto url_of = [](const char* skins) { return skin_url(find_active_skin(Json::parse(skins))); };
  EXPECT_EQ(url_of(R"([{"state":"INACTIVE","url":"a"},{"state":"ACTIVE","url":"b"}])"), "b");
  // The lowercase "active" does not count, so this falls back to the first element, "a".
  EXPECT_EQ(url_of(R"([{"state":"INACTIVE","url":"a"},{"state":"active","url":"b"}])"), "a");
  EXPECT_EQ(url_of(R"(["junk",{"state":"ACTIVE","url":"b"}])"), "b");
  EXPECT_EQ(url_of(R"(["junk",{"state":"INACTIVE","url":"b"}])"), std::nullopt);  // the first, whatever it holds
  EXPECT_EQ(url_of(R"([{"state":"ACTIVE","url":5}])"), std::nullopt);
  EXPECT_EQ(url_of(R"([])"), std::nullopt);
  // A single object rather than an array yields no skin.
  EXPECT_EQ(url_of(R"({"state":"ACTIVE","url":"b"})"), std::nullopt);
}

TEST(SignInReplies, ExpiryNeverOverflows) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(expiry_after(now, 86400), now + std::chrono::seconds(86400));
  // A count too large for the clock saturates at time_point::max() instead of wrapping to an
  // earlier time.
  EXPECT_EQ(expiry_after(now, 18446744073709551615ull), std::chrono::steady_clock::time_point::max());
}

}  // namespace
}  // namespace korvanta
