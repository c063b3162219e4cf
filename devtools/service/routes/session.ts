// The signed-in user's own record, password and sign-out.
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import { Checker, isRecord } from '../validate';

const INVALID = 'The given data was invalid.';

export const sessionRoutes: RouteModule = (add) => {
  add('GET', '/api/users/me', (req, state) => {
    const user = authenticate(req, state);
    return isReply(user) ? user : json(200, state.userReply(user));
  });

  add('PUT', '/api/users/me', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body).required('name').required('email').email('email').dataUrl('image');
    const email = check.text('email');
    const other = email === undefined ? undefined : state.userByEmail(email);
    if (other && other.id !== user.id) check.fail('email', 'The email has already been taken.');
    if (!check.ok) return refusal(422, INVALID, check.errors);
    user.name = check.text('name')!;
    user.email = email!;
    const image = check.text('image');
    if (image !== undefined) user.avatar = image;
    return json(200, state.userReply(user));
  });

  add('PUT', '/api/users/me/password', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body).required('current_password').required('password').minLength('password', 8);
    if (check.text('current_password') !== undefined && check.text('current_password') !== user.password) {
      check.fail('current_password', 'The password is incorrect.');
    }
    if (check.text('password') !== check.text('password_confirmation')) {
      check.fail('password', 'The password field confirmation does not match.');
    }
    if (!check.ok) return refusal(422, INVALID, check.errors);
    user.password = check.text('password')!;
    return json(200, { message: 'Password updated.' });
  });

  add('POST', '/api/logout', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    state.revokeToken(/^Bearer (.+)$/.exec(req.headers.authorization ?? '')![1]);
    return json(200, { message: 'Logged out.' });
  });
};
