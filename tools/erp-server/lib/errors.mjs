// The one error type of the server: every refusal is an ApiError and
// reaches the caller as a JSON body {code, message, ...details}.
export class ApiError extends Error {
  constructor(status, code, message, details = {}) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.details = details;
  }

  toBody() {
    return { code: this.code, message: this.message, ...this.details };
  }
}

export const validationError = (message, details = {}) =>
  new ApiError(422, "VALIDATION_FAILED", message, details);

export const versionConflict = (message, details = {}) =>
  new ApiError(409, "VERSION_CONFLICT", message, details);
