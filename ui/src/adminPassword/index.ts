export { PASSWORD_CHECK_TEXT, passwordFailureText, passwordRefusal } from "./passwordCheck";
